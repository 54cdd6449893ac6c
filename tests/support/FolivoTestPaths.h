// Where this build's tests find their data, the programs they start and the peers they read:
// absolute paths of the build that made the test binary. They live in one source the build
// generates (FolivoTestPaths.cpp in the build's tests/ folder), not on every test's compile line,
// so that a clone in another folder compiles that one source anew and takes every other test
// source from the compiler cache.
#pragma once

#include <QString>

namespace FolivoTestPaths {
QString testData();           // tests/data of the source tree
QString defaultCorpus();      // the corpus beside the project, unless FOLIVO_CORPUS says otherwise
QString kvprobe();            // the engine's JSON probe
QString app();                // the program
QString shot();               // the program's picture taker
QString scriptClient();       // the program's script client, folivo-script
QString testPlugin();         // the plug-in the platform tests load
QString processChild();       // the second process of the platform's process tests
QString defaultsPeer();       // the process that reads back the settings tests' writes
QString testPrintAccessory(); // the print accessory plug-in of the print panel's tests
QString ocrStandInHelper();   // the stand-in text recognition helper
QString ocrHelper();          // the text recognition helper, FolivoOCR
QString programPlugins();     // the folder of the program's own plug-ins
QString edamLoopback();       // the loopback note service, and the Python code generated for it
QString edamGeneratedPython();
QString evernoteCli();        // the note service export driven headless, folivo-evernote-cli
QString edamLoopbackServer(); // the same loopback note service served by our own processors
} // namespace FolivoTestPaths

#define FOLIVO_TEST_DATA FolivoTestPaths::testData()
#define FOLIVO_DEFAULT_CORPUS FolivoTestPaths::defaultCorpus()
#define FOLIVO_KVPROBE FolivoTestPaths::kvprobe()
#define FOLIVO_APP FolivoTestPaths::app()
#define FOLIVO_SHOT FolivoTestPaths::shot()
#define FOLIVO_SCRIPT_CLIENT FolivoTestPaths::scriptClient()
#define FOLIVO_TEST_PLUGIN FolivoTestPaths::testPlugin()
#define FOLIVO_PROCESS_CHILD FolivoTestPaths::processChild()
#define FOLIVO_DEFAULTS_PEER FolivoTestPaths::defaultsPeer()
#define FOLIVO_TEST_PRINT_ACCESSORY FolivoTestPaths::testPrintAccessory()
