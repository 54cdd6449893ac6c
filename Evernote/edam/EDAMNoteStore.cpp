/*
 * Defines the interface's virtual destructor out of line, in one place.
 */
#include "EDAMNoteStore.h"

EDAMNoteStore::~EDAMNoteStore() = default;
