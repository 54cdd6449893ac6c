#pragma once
// The kvprobe subcommands that read the engine alone: info, object, objects, stream, streams,
// key, unreadable and save (their output is described in kvprobe.cpp). Both probe programs run them.
#include <QByteArrayView>
#include <QStringList>

// The usage text of every subcommand, on standard error; answers 2.
int kvprobeUsage();
// Whether `command` is one of these subcommands.
bool kvprobeIsEngineCommand(QByteArrayView command);
// Runs the subcommand `args` names (the program's arguments, the subcommand second); its exit
// status.
int kvprobeEngineCommand(const QStringList &args);
