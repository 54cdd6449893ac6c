// LeakSanitizer suppressions of the test binaries that start the web engine: Chromium, inside
// Qt's web engine library, keeps its process-wide objects (threads' state, caches, the GPU and
// network service hosts) until the process ends and frees none of them; nothing of ours hangs
// from them. Built into those binaries only, since a binary has one such list.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libQt6WebEngineCore.so\n";
}
