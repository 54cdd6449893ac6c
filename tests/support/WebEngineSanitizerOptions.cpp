// Sanitizer settings of the test binaries that start the web engine, built into those binaries
// only (a binary has one of each).
//
// Chromium, inside Qt's web engine library, keeps its process-wide objects (threads' state,
// caches, the GPU and network service hosts) until the process ends and frees none of them;
// nothing of ours hangs from them; nor from the font set-up it makes through fontconfig (as in
// the other binaries that draw text). And it frees some of its own objects through a base class
// with a sized delete of the base's size (seen when a page goes: ~WebContentsAdapter), which
// AddressSanitizer takes for a new/delete mismatch; that check can only be turned off for the
// whole binary, not for one library.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libQt6WebEngineCore.so\n"
           "leak:libfontconfig.so\n";
}

extern "C" const char *__asan_default_options()
{
    return "new_delete_type_mismatch=0";
}
