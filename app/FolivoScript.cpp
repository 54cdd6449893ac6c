// folivo-script VERB [ARGUMENTS] [--password-file FILE | -]: the running program driven from the
// shell and from the Scripts menu's scripts, over the program's interface on the session bus.
//
// The program is the one FOLIVO_BUS_NAME names (the program that started a script sets it),
// else the owner of "com.quorvane.Folivo". A document (DOC, SRC) is named by its file, by its
// number in `documents` (from 1) or by its object path, which the menu gives a script in
// FOLIVO_DOCUMENT. Pages and a page's objects are numbered from 1. Relative paths are taken
// from the working folder.
//
// Output is one line per item (a name, a number, a value), for `while read` loops and `$(…)`.
// Control characters in an item (a title or a file's name may hold any) are printed as escapes
// (\n, \t, \r, else \xNN), so an item keeps to its line; a document's file printed so still
// names the document. Sentences on standard error are printed the same way.
// Exit status: 0 on success; 1 when the program refused or failed, with its sentence on
// standard error ("folivo-script: The document has no page 9."); 2 for bad usage.
//
// Passwords come from a file or from the first line of standard input, never from the command
// line, which every user of the machine can read.
//
// Calls are built as plain messages (no introspection round trip first). Saving and recognition
// take as long as they take, and so do opening and copying pages of a large file: those calls
// wait without a time limit; the others wait 25 s, the bus's usual limit.
//
// Scripts start it once for every step, so its start and end are kept short. It links no
// toolkit: it speaks to the bus through the bus's own C library alone, on one thread, and
// loading and relocating a toolkit and its bus module cost more than most calls take. The bus
// is the session bus that the bus's other clients find (DBUS_SESSION_BUS_ADDRESS, else the
// socket "bus" in XDG_RUNTIME_DIR). It leaves without an orderly goodbye once the output is out.
//
// Text goes on the bus as UTF-8: bytes of an argument that are no UTF-8 go as U+FFFD, since the
// bus library refuses them.
#include <dbus/dbus.h>

#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "KVFileCheck.h"
#include "KVPasswordLine.h"

namespace {

using std::string;
using std::string_view;
using Strings = std::vector<string>;

constexpr string_view kService = "com.quorvane.Folivo";
constexpr string_view kRoot = "/com/quorvane/Folivo";
constexpr string_view kDocumentPaths = "/com/quorvane/Folivo/document/";
constexpr string_view kErrorPrefix = "com.quorvane.Folivo.Error.";
constexpr uint32_t kAtTheEnd = UINT32_MAX;

constexpr int kFailed = 1;
constexpr int kBadUsage = 2;

// Ends the verb: the status and the sentence for standard error.
struct Stop {
    int status;
    string sentence;
};

[[noreturn]] void usageError(const string &sentence) { throw Stop{kBadUsage, sentence}; }
[[noreturn]] void failure(const string &sentence) { throw Stop{kFailed, sentence}; }

bool startsWith(string_view text, string_view start) { return text.substr(0, start.size()) == start; }
// What follows the first '=' (empty without one), and what precedes it (all without one).
string afterEquals(const string &text) { const size_t at = text.find('='); return at == string::npos ? string() : text.substr(at + 1); }
string beforeEquals(const string &text) { return text.substr(0, text.find('=')); }
string quoted(const string &text) { return "\"" + text + "\""; }

// `text` with each byte that starts no well-formed UTF-8 sequence replaced by U+FFFD.
string utf8(string_view text)
{
    string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const auto byte = [&](size_t k) { return uint8_t(text[k]); };
        const uint8_t lead = byte(i);
        size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
        bool good = length != 0 && i + length <= text.size();
        for (size_t k = 1; good && k < length; ++k)
            good = (byte(i + k) & 0xC0) == 0x80;
        if (good && length > 1) {
            uint32_t point = lead & (0x7F >> length);
            for (size_t k = 1; k < length; ++k)
                point = point << 6 | (byte(i + k) & 0x3F);
            // Overlong forms, surrogates and points past U+10FFFF are no UTF-8 either.
            static constexpr uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
            good = point >= kLeast[length] && point <= 0x10FFFF && (point < 0xD800 || point > 0xDFFF);
        }
        if (good) {
            out.append(text.substr(i, length));
            i += length;
        } else {
            out.append("\xEF\xBF\xBD");
            ++i;
        }
    }
    return out;
}

// ---- The bus -----------------------------------------------------------------------------------

// A value read from a message: a number (every integer kind, a double, a boolean), text (a
// string, an object path, a signature), or the items of an array, struct or dict entry; a variant
// is read as the value it holds.
struct Value {
    char type = 0;
    double number = 0;
    string text;
    std::vector<Value> items;
};

struct Reply {
    // The bus's names for what went wrong on this side of the call.
    static constexpr string_view kDisconnected = DBUS_ERROR_DISCONNECTED;
    static constexpr string_view kUnknownObject = DBUS_ERROR_UNKNOWN_OBJECT;
    static constexpr string_view kServiceUnknown = DBUS_ERROR_SERVICE_UNKNOWN;
    bool error = false;
    string errorName;
    string errorMessage;
    string sender;
    std::vector<Value> arguments;
};

// A call's arguments, kept until the message is built. Text is made UTF-8 as it is added: the
// bus library refuses anything else, and stops the process for it.
class Arguments {
public:
    Arguments &text(string_view value) { m_items.emplace_back(DBUS_TYPE_STRING, utf8(value)); return *this; }
    Arguments &objectPath(string_view value) { m_items.emplace_back(DBUS_TYPE_OBJECT_PATH, string(value)); return *this; }
    Arguments &number(uint32_t value) { m_items.emplace_back(DBUS_TYPE_UINT32, string(), value); return *this; }
    Arguments &flag(bool value) { m_items.emplace_back(DBUS_TYPE_BOOLEAN, string(), value ? 1u : 0u); return *this; }
    // A map of names to numbers or text ("a{sv}").
    Arguments &properties(const std::map<string, std::optional<double>> &numbers, const std::map<string, string> &texts)
    {
        Item item(DBUS_TYPE_ARRAY);
        for (const auto &[name, value] : numbers)
            item.numbers[utf8(name)] = value.value_or(0);
        for (const auto &[name, value] : texts)
            item.texts[utf8(name)] = utf8(value);
        m_items.push_back(std::move(item));
        return *this;
    }

    // False when an object path is none or the library ran out of memory: nothing is sent then.
    bool appendTo(DBusMessage *message) const
    {
        DBusMessageIter arguments;
        dbus_message_iter_init_append(message, &arguments);
        for (const Item &item : m_items) {
            bool appended = false;
            switch (item.type) {
            case DBUS_TYPE_OBJECT_PATH:
                appended = dbus_validate_path(item.text.c_str(), nullptr) && appendText(&arguments, item.type, item.text);
                break;
            case DBUS_TYPE_STRING: appended = appendText(&arguments, item.type, item.text); break;
            case DBUS_TYPE_UINT32: {
                const dbus_uint32_t number = item.number;
                appended = dbus_message_iter_append_basic(&arguments, item.type, &number);
                break;
            }
            case DBUS_TYPE_BOOLEAN: {
                const dbus_bool_t flag = item.number != 0;
                appended = dbus_message_iter_append_basic(&arguments, item.type, &flag);
                break;
            }
            default: appended = appendProperties(&arguments, item); break;
            }
            if (!appended)
                return false;
        }
        return true;
    }

private:
    struct Item {
        Item(int type, string text = {}, uint32_t number = 0) : type(type), text(std::move(text)), number(number) { }
        int type;
        string text;
        uint32_t number;
        std::map<string, double> numbers;
        std::map<string, string> texts;
    };
    // Text stops at its first NUL, which the bus's strings cannot hold.
    static bool appendText(DBusMessageIter *to, int type, const string &text)
    {
        const char *characters = text.c_str();
        return dbus_message_iter_append_basic(to, type, &characters);
    }
    static bool appendEntry(DBusMessageIter *dict, const string &name, int type, const void *value)
    {
        const char signature[] = {char(type), '\0'};
        const char *key = name.c_str();
        DBusMessageIter entry, variant;
        return dbus_message_iter_open_container(dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry)
            && dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key)
            && dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, signature, &variant)
            && dbus_message_iter_append_basic(&variant, type, value) && dbus_message_iter_close_container(&entry, &variant)
            && dbus_message_iter_close_container(dict, &entry);
    }
    static bool appendProperties(DBusMessageIter *to, const Item &item)
    {
        DBusMessageIter dict;
        if (!dbus_message_iter_open_container(to, DBUS_TYPE_ARRAY, "{sv}", &dict))
            return false;
        for (const auto &[name, number] : item.numbers)
            if (!appendEntry(&dict, name, DBUS_TYPE_DOUBLE, &number))
                return false;
        for (const auto &[name, text] : item.texts) {
            const char *characters = text.c_str();
            if (!appendEntry(&dict, name, DBUS_TYPE_STRING, &characters))
                return false;
        }
        return dbus_message_iter_close_container(to, &dict);
    }

    std::vector<Item> m_items;
};

// The value at `at`; a variant's is the value it holds.
Value valueAt(DBusMessageIter *at)
{
    Value read;
    const int type = dbus_message_iter_get_arg_type(at);
    read.type = char(type);
    if (type == DBUS_TYPE_VARIANT || dbus_type_is_container(type)) {
        DBusMessageIter inner;
        dbus_message_iter_recurse(at, &inner);
        if (type == DBUS_TYPE_VARIANT)
            return valueAt(&inner);
        for (; dbus_message_iter_get_arg_type(&inner) != DBUS_TYPE_INVALID; dbus_message_iter_next(&inner))
            read.items.push_back(valueAt(&inner));
        return read;
    }
    DBusBasicValue basic{};
    if (dbus_type_is_basic(type))
        dbus_message_iter_get_basic(at, &basic);
    switch (type) {
    case DBUS_TYPE_BYTE: read.number = basic.byt; break;
    case DBUS_TYPE_BOOLEAN: read.number = basic.bool_val ? 1 : 0; break;
    case DBUS_TYPE_INT16: read.number = basic.i16; break;
    case DBUS_TYPE_UINT16: read.number = basic.u16; break;
    case DBUS_TYPE_INT32: read.number = basic.i32; break;
    case DBUS_TYPE_UINT32: read.number = basic.u32; break;
    case DBUS_TYPE_INT64: read.number = double(basic.i64); break;
    case DBUS_TYPE_UINT64: read.number = double(basic.u64); break;
    case DBUS_TYPE_DOUBLE: read.number = basic.dbl; break;
    case DBUS_TYPE_STRING: case DBUS_TYPE_OBJECT_PATH: case DBUS_TYPE_SIGNATURE: read.text = basic.str; break;
    default: break; // a file descriptor: no call here is answered with one
    }
    return read;
}

// One private connection to the session bus, spoken to on this thread only. The connection is
// left to the process's end, which closes it.
class Bus {
public:
    Bus() = default;
    Bus(const Bus &) = delete;
    Bus &operator=(const Bus &) = delete;

    // Connected and registered on the session bus, found as the bus's other clients find it.
    // Without a connection the sentence for the user: the bus refused this client (another
    // user's bus), or no bus answered.
    std::optional<string> connect()
    {
        DBusError error;
        dbus_error_init(&error);
        m_connection = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
        const string name = error.name ? error.name : "";
        const string message = error.message ? error.message : "";
        dbus_error_free(&error);
        if (!m_connection) {
            // A socket the user may not open, or a bus that says no.
            if (name == DBUS_ERROR_ACCESS_DENIED || name == DBUS_ERROR_AUTH_FAILED)
                return "the session bus refused the connection: " + message;
            // A bus that lets this client in no further than its door closes the connection
            // before its first answer, as a lost connection ends.
            if ((name == DBUS_ERROR_NO_REPLY || name == DBUS_ERROR_DISCONNECTED) && turnedAway())
                return string("the session bus refused the connection: it does not let this user in");
            return string("no Folivo is running");
        }
        // A bus that goes away ends the call with an error, not the process.
        dbus_connection_set_exit_on_disconnect(m_connection, FALSE);
        return std::nullopt;
    }

    // The call's reply or error. `timeoutMs` < 0: no limit.
    Reply call(const string &destination, const string &path, const string &interface, const string &member, const Arguments &arguments,
               int timeoutMs)
    {
        // The library stops the process for a name or path that is none: the bus answers such
        // a call as it answers one to a name or object nobody has.
        if (!dbus_validate_bus_name(destination.c_str(), nullptr))
            return failed(Reply::kServiceUnknown, "The name " + destination + " is not a bus name.");
        if (!dbus_validate_path(path.c_str(), nullptr))
            return failed(Reply::kUnknownObject, "No such object path " + quoted(path) + ".");
        DBusMessage *message = dbus_message_new_method_call(destination.c_str(), path.c_str(), interface.c_str(), member.c_str());
        if (!message)
            return failed(DBUS_ERROR_NO_MEMORY, "Out of memory.");
        // The program is never started for a call: no program is an answer of its own.
        dbus_message_set_auto_start(message, FALSE);
        if (!arguments.appendTo(message)) {
            dbus_message_unref(message);
            return failed(Reply::kUnknownObject, "An object path in the call is none.");
        }
        DBusPendingCall *pending = nullptr;
        const bool sent = dbus_connection_send_with_reply(m_connection, message, &pending, timeoutMs < 0 ? DBUS_TIMEOUT_INFINITE : timeoutMs);
        dbus_message_unref(message);
        if (!sent || !pending)
            return failed(Reply::kDisconnected, "The connection to the bus was lost.");
        dbus_pending_call_block(pending);
        DBusMessage *answer = dbus_pending_call_steal_reply(pending);
        dbus_pending_call_unref(pending);
        if (!answer)
            return failed(Reply::kDisconnected, "The connection to the bus was lost.");
        Reply reply = replyOf(answer);
        dbus_message_unref(answer);
        // The library answers a call the bus dropped it during with "no reply".
        if (reply.error && reply.errorName == DBUS_ERROR_NO_REPLY && !dbus_connection_get_is_connected(m_connection))
            return failed(Reply::kDisconnected, "The connection to the bus was lost.");
        return reply;
    }

private:
    // Whether the bus named by DBUS_SESSION_BUS_ADDRESS closes the connection of this client
    // instead of answering its greeting, as a bus does to a user its policy keeps out (the
    // closing comes after the handshake, which still succeeds). Asked again on a connection of
    // its own: a failed dbus_bus_get_private leaves none to look at, and answers a bus that is
    // only slow with the same error.
    static bool turnedAway()
    {
        const char *address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        if (!address || !*address)
            return false;
        DBusError error;
        dbus_error_init(&error);
        DBusConnection *trial = dbus_connection_open_private(address, &error);
        bool refused = false;
        if (trial) {
            dbus_connection_set_exit_on_disconnect(trial, FALSE);
            refused = !dbus_bus_register(trial, &error) && !dbus_connection_get_is_connected(trial);
            dbus_connection_close(trial);
            dbus_connection_unref(trial);
        }
        dbus_error_free(&error);
        return refused;
    }

    static Reply failed(string_view name, string_view sentence)
    {
        Reply reply;
        reply.error = true;
        reply.errorName = name;
        reply.errorMessage = sentence;
        return reply;
    }
    static Reply replyOf(DBusMessage *message)
    {
        Reply reply;
        reply.error = dbus_message_get_type(message) == DBUS_MESSAGE_TYPE_ERROR;
        if (const char *name = dbus_message_get_error_name(message))
            reply.errorName = name;
        if (const char *sender = dbus_message_get_sender(message))
            reply.sender = sender;
        DBusMessageIter arguments;
        if (dbus_message_iter_init(message, &arguments))
            for (; dbus_message_iter_get_arg_type(&arguments) != DBUS_TYPE_INVALID; dbus_message_iter_next(&arguments))
                reply.arguments.push_back(valueAt(&arguments));
        if (reply.error && !reply.arguments.empty())
            reply.errorMessage = reply.arguments.front().text;
        return reply;
    }

    DBusConnection *m_connection = nullptr;
};

// ---- The command line --------------------------------------------------------------------------

struct Verb {
    const char *name;
    const char *synopsis;
    const char *help;
    int least; // operands, not counting options
    int most;
};

const Verb kVerbs[] = {
    {"documents", "documents", "Lists the open documents in window order, one a line: its file, or the object path of a document without one.", 0, 0},
    {"open", "open FILE...", "Opens each PDF in a window of the program (or finds it open there) and prints its file.\n"
                              "The password of an encrypted file comes from --password-file FILE, or - for the first line of standard input.", 1, INT_MAX},
    {"new", "new", "Makes a new document of one blank page in a window and prints its object path.", 0, 0},
    {"pages", "pages DOC", "Prints the number of pages of DOC.", 1, 1},
    {"insert-pages", "insert-pages DOC SRC [FIRST [COUNT]] [--at I]",
     "Copies COUNT pages of the open document SRC from its page FIRST into DOC, before page I.\n"
     "FIRST is 1 and COUNT runs to SRC's last page unless given; without --at the pages go at the end.", 2, 4},
    {"remove-page", "remove-page DOC I", "Removes page I of DOC.", 2, 2},
    {"insert", "insert DOC I KIND [x=X] [y=Y] [width=W] [height=H] [path=FILE]",
     "Puts a new object of KIND on page I of DOC and prints its number among the page's objects.\n"
     "KIND is text, textField, image, checkbox, radio, note, link, markup, square, line, ink, polygon or stamp.\n"
     "x, y, width and height are in points from the page's lower left corner; path is an image file.", 3, 8},
    {"imprints", "imprints DOC I", "Lists the objects added to page I of DOC, one a line: kind, x, y, width and height in points.", 2, 2},
    {"field", "field DOC NAME [VALUE]", "Prints the value of the form field NAME, or gives every field of that name VALUE.", 2, 3},
    {"info", "info DOC [KEY [VALUE]]",
     "Prints the document information, one \"Key: value\" line for each entry that is set, or the value of KEY,\n"
     "or sets KEY to VALUE. Keys: Title, Author, Subject, Keywords (these can be set), Creator, Producer, Created,\n"
     "Modified (dates in ISO 8601) and File (the document's file; empty for a document without one).", 1, 3},
    {"save", "save DOC [FILE]", "Saves DOC to its own file, or to FILE, which then becomes its file.\n"
                                "With --password-file FILE or - the saved file is protected by that password.", 1, 2},
    {"close", "close DOC [--save|--discard]",
     "Closes DOC's window without asking: saved first with --save, its changes dropped with --discard.\n"
     "A document with unsaved changes needs one of them.", 1, 1},
    {"ocr", "ocr DOC [I]", "Recognises the text of every page of DOC, or of page I, and waits until that has ended.", 1, 2},
};

const Verb *verbNamed(const string &name)
{
    for (const Verb &verb : kVerbs)
        if (name == verb.name)
            return &verb;
    return nullptr;
}

// `text` with each control character written as an escape: \n, \r, \t, else \xNN for one
// byte and \u00NN for one of U+0080 to U+009F. Backslashes stay as they are, so text without
// control characters prints unchanged.
string printable(string_view text)
{
    string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const auto byte = uint8_t(text[i]);
        char escape[8] = {};
        if (byte == '\n') {
            out += "\\n";
        } else if (byte == '\r') {
            out += "\\r";
        } else if (byte == '\t') {
            out += "\\t";
        } else if (byte < 0x20 || byte == 0x7F) {
            std::snprintf(escape, sizeof escape, "\\x%02x", byte);
            out += escape;
        } else if (byte == 0xC2 && i + 1 < text.size() && uint8_t(text[i + 1]) >= 0x80 && uint8_t(text[i + 1]) <= 0x9F) {
            std::snprintf(escape, sizeof escape, "\\u%04x", uint8_t(text[++i]));
            out += escape;
        } else {
            out += char(byte);
        }
    }
    return out;
}

// Help, as written.
void printText(string_view text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
}

// One item of output, on its one line.
void print(string_view item) { printText(printable(item)); }

void printError(const string &sentence) { std::fprintf(stderr, "folivo-script: %s\n", printable(sentence).c_str()); }

void printHelp()
{
    printText("usage: folivo-script VERB [ARGUMENTS] [--password-file FILE | -]\n"
              "Drives the running program. DOC names an open document by its file, by its number in\n"
              "`documents` or by its object path (a menu script finds its window's in FOLIVO_DOCUMENT).\n"
              "Pages count from 1. `folivo-script VERB --help` describes a verb.\n\nVerbs:");
    for (const Verb &verb : kVerbs)
        printText(string("  ") + verb.synopsis);
}

// `path` from the working folder, without ".", ".." or doubled slashes.
string absolute(const string &path)
{
    if (path.empty())
        return path;
    string whole = path;
    if (path.front() != '/') {
        std::vector<char> folder(PATH_MAX);
        if (::getcwd(folder.data(), folder.size()))
            whole = string(folder.data()) + "/" + path;
    }
    Strings parts;
    for (size_t start = 0; start <= whole.size();) {
        const size_t stop = std::min(whole.find('/', start), whole.size());
        const string part = whole.substr(start, stop - start);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = stop + 1;
    }
    string clean;
    for (const string &part : parts)
        clean += "/" + part;
    return clean.empty() ? string("/") : clean;
}

// The file's path with every link followed; empty when it does not exist.
string canonical(const string &path)
{
    char *resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved)
        return {};
    string found = resolved;
    std::free(resolved);
    return found;
}

// `text` as a whole number in [least, most]: digits after an optional sign (a minus only where
// `least` is negative); nullopt for anything else.
std::optional<long long> integer(const string &text, long long least, long long most)
{
    size_t at = 0;
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || (least < 0 && text[0] == '-')))
        negative = text[at++] == '-';
    if (at == text.size())
        return std::nullopt;
    long long value = 0;
    for (; at < text.size(); ++at) {
        if (text[at] < '0' || text[at] > '9')
            return std::nullopt;
        value = value * 10 + (text[at] - '0');
        if (value > most + 1)
            return std::nullopt;
    }
    value = negative ? -value : value;
    if (value < least || value > most)
        return std::nullopt;
    return value;
}

uint32_t positive(const string &text, const char *what)
{
    const std::optional<long long> number = integer(text, 0, UINT32_MAX);
    if (!number || *number == 0)
        usageError(string(what) + " must be a number from 1, not " + quoted(text));
    return uint32_t(*number);
}

string decimal(long long number) { return std::to_string(number); }

// The program on the bus and the calls to it.
class Program {
public:
    static constexpr int kBusDefaultMs = 25000;

    Program()
    {
        if (const std::optional<string> refused = m_bus.connect())
            failure(*refused);
        const char *named = std::getenv("FOLIVO_BUS_NAME");
        m_service = named && *named ? string(named) : string(kService);
    }

    // The reply, or its error: the program's own errors come back with their name (after the
    // prefix) and sentence. With no program of that name the bus answers the call itself
    // ("no Folivo is running"): it never starts one for it.
    Reply tryCall(string_view path, string_view interface, string_view method, const Arguments &arguments = {}, bool untimed = false)
    {
        Reply reply = m_bus.call(m_service, string(path), "com.quorvane.Folivo." + string(interface), string(method), arguments,
                                 untimed ? -1 : kBusDefaultMs);
        // Pinned to the first answering instance's own name, which every reply carries: the
        // verb's later calls reach the same program even if another takes the shared name
        // meanwhile. The bus's own answers come from its well-known name.
        if (!startsWith(m_service, ":") && startsWith(reply.sender, ":"))
            m_service = reply.sender;
        return reply;
    }
    static string errorName(const Reply &reply)
    {
        return reply.error && startsWith(reply.errorName, kErrorPrefix) ? reply.errorName.substr(kErrorPrefix.size()) : string();
    }
    Reply call(string_view path, string_view interface, string_view method, const Arguments &arguments = {}, bool untimed = false)
    {
        Reply reply = tryCall(path, interface, method, arguments, untimed);
        check(reply, string(path));
        return reply;
    }
    // `path` is the object called, for the sentence of one the program has dropped since.
    static void check(const Reply &reply, const string &path = {})
    {
        if (!reply.error)
            return;
        const string &name = reply.errorName;
        // The program drops a closed document's or removed page's path from the bus, which then
        // answers for it: the user hears what the program itself says of a dead path.
        if (name == Reply::kUnknownObject && !path.empty())
            failure("The object " + path + " no longer exists (its document may have been closed or reverted since: ask the document again).");
        if (name == Reply::kServiceUnknown || name == DBUS_ERROR_NAME_HAS_NO_OWNER || name == Reply::kDisconnected)
            failure("no Folivo is running");
        // The bus's policy, not the program, turned the call away.
        if (name == DBUS_ERROR_ACCESS_DENIED)
            failure("the session bus refused the call: " + reply.errorMessage);
        failure(reply.errorMessage.empty() ? name : reply.errorMessage);
    }

    static Value first(const Reply &reply) { return reply.arguments.empty() ? Value() : reply.arguments.front(); }
    static string text(const Reply &reply) { return first(reply).text; }
    static string objectPath(const Reply &reply) { return first(reply).text; }
    static Strings objectPaths(const Reply &reply)
    {
        Strings paths;
        for (const Value &path : first(reply).items)
            paths.push_back(path.text);
        return paths;
    }

    // Asked once a verb: nothing the verb does itself adds or closes a document before it
    // looks them up, and each answer is a round trip through the program's main thread. The
    // files come in the same answer: asked for one by one, a document closed meanwhile by
    // another client would fail the whole list.
    Strings documents()
    {
        if (m_documents)
            return *m_documents;
        const Reply reply = tryCall(kRoot, "Application", "DocumentsAndFiles");
        // A program from before the call: its list, the files asked for as they are needed.
        if (reply.error && reply.errorName == DBUS_ERROR_UNKNOWN_METHOD)
            return *(m_documents = objectPaths(call(kRoot, "Application", "Documents")));
        check(reply);
        m_documents = objectPaths(reply);
        const std::vector<Value> files = reply.arguments.size() > 1 ? reply.arguments[1].items : std::vector<Value>();
        for (size_t i = 0; i < m_documents->size() && i < files.size(); ++i)
            m_files[(*m_documents)[i]] = files[i].text;
        return *m_documents;
    }
    string fileOf(const string &document)
    {
        if (const auto known = m_files.find(document); known != m_files.end())
            return known->second;
        return m_files[document] = text(call(document, "Document", "Path"));
    }
    // What names a document in the lists printed: its file, else its object path.
    string nameOf(const string &document)
    {
        const string file = fileOf(document);
        return file.empty() ? document : file;
    }

    // The object path of the document `name` names.
    string document(const string &name)
    {
        if (name.empty())
            usageError("no document is named (is FOLIVO_DOCUMENT set?)");
        if (startsWith(name, kDocumentPaths))
            return name;
        const Strings open = documents();
        if (const std::optional<long long> number = integer(name, INT_MIN, INT_MAX)) {
            if (*number < 1 || *number > static_cast<long long>(open.size()))
                failure("There is no document " + decimal(*number) + ": "
                        + (open.size() == 1 ? string("1 is") : decimal(static_cast<long long>(open.size())) + " are") + " open.");
            return open.at(size_t(*number - 1));
        }
        const string file = absolute(name);
        const string real = canonical(file);
        for (const string &document : open) {
            const string its = fileOf(document);
            if (!its.empty() && (its == file || printable(its) == file || (!real.empty() && canonical(its) == real)))
                return document;
        }
        failure("No open document has the file " + quoted(file) + ".");
    }

    uint32_t pageCount(const string &document) { return uint32_t(first(call(document, "Document", "PageCount")).number); }
    // Page `number` (from 1) of `document`.
    string page(const string &document, uint32_t number)
    {
        const Reply reply = tryCall(document, "Document", "PageAt", Arguments().number(number - 1));
        if (errorName(reply) == "Range")
            failure(noPage(number));
        check(reply, document);
        return objectPath(reply);
    }
    static string noPage(unsigned long long number) { return "The document has no page " + std::to_string(number) + "."; }

private:
    Bus m_bus;
    string m_service;
    std::optional<Strings> m_documents;
    std::map<string, string> m_files;
};

// The information's entries: a getter each, a setter for those the program lets scripts set.
struct InfoKey {
    const char *key;
    const char *getter;
    bool settable;
};
const InfoKey kInfoKeys[] = {{"Title", "Title", true},         {"Author", "Author", true},     {"Subject", "Subject", true},
                             {"Keywords", "Keywords", true},   {"Creator", "Creator", false},  {"Producer", "Producer", false},
                             {"Created", "Created", false},    {"Modified", "Modified", false}, {"File", "Path", false}};

const InfoKey &infoKey(const string &name)
{
    for (const InfoKey &key : kInfoKeys)
        if (::strcasecmp(name.c_str(), key.key) == 0)
            return key;
    string keys;
    for (const InfoKey &key : kInfoKeys)
        keys += (keys.empty() ? "" : ", ") + string(key.key);
    usageError(quoted(name) + " is no information key: one of " + keys);
}

// The verb's command line: operands, the options it takes and the password.
struct Command {
    const Verb *verb = nullptr;
    Strings operands;
    std::optional<uint32_t> at;
    bool save = false;
    bool discard = false;
    std::optional<string> password;
};

// The password line of the file or of standard input ("-"), as the program reads it.
string readPassword(const string &source)
{
    // A folder opens as a file that has nothing to read (an empty password), a pipe's open waits
    // for a writer and a device need not end: only a file is read, and standard input is "-".
    if (source != "-")
        if (const string refusal = kvFileRefusal(source.c_str(), KVFileKind::Password); !refusal.empty())
            usageError(source + ": " + refusal);
    std::FILE *file = source == "-" ? stdin : std::fopen(source.c_str(), "rb");
    if (!file)
        usageError(source + ": " + std::strerror(errno));
    // Standard input is read no further than the line: what follows is the script's.
    string head;
    for (int c; head.size() < kvPasswordLineLimit && (c = std::fgetc(file)) != EOF;) {
        head.push_back(char(c));
        if (c == '\n')
            break;
    }
    if (file != stdin)
        std::fclose(file);
    // Made UTF-8 where every text is, as the call's argument.
    return string(kvPasswordLine(head));
}

// Reads the command line; nullopt when help was asked for and printed.
std::optional<Command> parse(const Strings &arguments)
{
    if (arguments.empty())
        usageError("no verb given (folivo-script --help lists them)");
    if (arguments.front() == "--help" || arguments.front() == "-h") {
        printHelp();
        return std::nullopt;
    }
    Command command;
    command.verb = verbNamed(arguments.front());
    if (!command.verb)
        usageError("unknown verb " + quoted(arguments.front()) + " (folivo-script --help lists them)");
    const string verb = command.verb->name;
    std::optional<string> passwordSource;
    for (size_t i = 1; i < arguments.size(); ++i) {
        const string &argument = arguments[i];
        if (argument == "--help" || argument == "-h") {
            printText(string("usage: folivo-script ") + command.verb->synopsis);
            printText(command.verb->help);
            return std::nullopt;
        }
        if (argument == "--") {
            command.operands.insert(command.operands.end(), arguments.begin() + long(i) + 1, arguments.end());
            break;
        }
        if (argument == "-" || argument == "--password-file" || startsWith(argument, "--password-file=")) {
            if (passwordSource)
                usageError("one password at most");
            if (argument == "-")
                passwordSource = argument;
            else if (argument.find('=') != string::npos)
                passwordSource = afterEquals(argument);
            else if (i + 1 < arguments.size())
                passwordSource = arguments[++i];
            else
                usageError("--password-file needs a file, or - for standard input");
        } else if (startsWith(argument, "--password") || argument == "-p") {
            usageError("a password is never given on the command line, which others can read: "
                       "use --password-file FILE, or - for the first line of standard input");
        } else if (verb == "insert-pages" && (argument == "--at" || startsWith(argument, "--at="))) {
            const string value = argument.find('=') != string::npos ? afterEquals(argument) : i + 1 < arguments.size() ? arguments[++i] : string();
            command.at = positive(value, "--at");
        } else if (verb == "close" && (argument == "--save" || argument == "--discard")) {
            (argument == "--save" ? command.save : command.discard) = true;
        } else if (startsWith(argument, "--")) {
            usageError(verb + " takes no option " + argument + " (folivo-script " + verb + " --help)");
        } else {
            command.operands.push_back(argument);
        }
    }
    const long long operands = static_cast<long long>(command.operands.size());
    if (operands < command.verb->least || operands > command.verb->most)
        usageError(string("usage: folivo-script ") + command.verb->synopsis);
    if (command.save && command.discard)
        usageError("close takes --save or --discard, not both");
    if (passwordSource) {
        if (verb != "open" && verb != "save")
            usageError("only open and save take a password");
        command.password = readPassword(*passwordSource);
    }
    return command;
}

// ---- The verbs ---------------------------------------------------------------------------------

int openFiles(Program &program, const Command &command)
{
    int status = 0;
    for (const string &file : command.operands) {
        const Reply reply = program.tryCall(kRoot, "Application", "Open", Arguments().text(absolute(file)).text(command.password.value_or(string())), true);
        try {
            Program::check(reply);
            // The program took the path as given, and a document it found open has that very
            // file: asking it again would wait for the new window's first drawing.
            print(absolute(file));
        } catch (const Stop &stop) {
            // The other files are still opened; the status says that one was not.
            printError(stop.sentence);
            status = stop.status;
        }
    }
    return status;
}

void insertPages(Program &program, const Command &command)
{
    const uint32_t first = command.operands.size() > 2 ? positive(command.operands.at(2), "FIRST") : 1;
    const std::optional<uint32_t> count = command.operands.size() > 3 ? std::optional(positive(command.operands.at(3), "COUNT")) : std::nullopt;
    const string target = program.document(command.operands.at(0));
    const string source = program.document(command.operands.at(1));
    // The first page the source lacks, of those asked for.
    const auto missing = [&](uint32_t sourcePages) -> std::optional<unsigned long long> {
        if (first > sourcePages)
            return first;
        if (count && *count > sourcePages - first + 1)
            return static_cast<unsigned long long>(first) + *count - 1;
        return std::nullopt;
    };
    // The pages to the source's end need its length first; a range given in full is checked by
    // the program, and the length is asked only to name the page that is missing.
    uint32_t taken = 0;
    if (count) {
        taken = *count;
    } else {
        const uint32_t sourcePages = program.pageCount(source);
        if (const auto page = missing(sourcePages))
            failure(Program::noPage(*page));
        taken = sourcePages - first + 1;
    }
    uint32_t at = kAtTheEnd;
    if (command.at) {
        // Before the page after the last is at the end.
        if (*command.at > static_cast<unsigned long long>(program.pageCount(target)) + 1)
            failure(Program::noPage(*command.at));
        at = *command.at - 1;
    }
    const Reply reply = program.tryCall(target, "Document", "InsertPages", Arguments().objectPath(source).number(first - 1).number(taken).number(at), true);
    if (Program::errorName(reply) == "Range")
        if (const auto page = missing(program.pageCount(source)))
            failure(Program::noPage(*page));
    Program::check(reply, target);
}

void insertObject(Program &program, const Command &command)
{
    const string document = program.document(command.operands.at(0));
    const string page = program.page(document, positive(command.operands.at(1), "I"));
    std::map<string, std::optional<double>> numbers;
    std::map<string, string> texts;
    for (size_t i = 3; i < command.operands.size(); ++i) {
        const string &pair = command.operands[i];
        const string key = beforeEquals(pair);
        const string value = afterEquals(pair);
        if (pair.find('=') == string::npos || value.empty())
            usageError(quoted(pair) + " is not KEY=VALUE");
        if (key == "path") {
            texts[key] = absolute(value);
            numbers.erase(key);
            continue;
        }
        if (key != "x" && key != "y" && key != "width" && key != "height")
            usageError(quoted(key) + " is none of x, y, width, height and path");
        char *end = nullptr;
        errno = 0;
        const double number = std::strtod(value.c_str(), &end);
        if (end != value.c_str() + value.size() || errno == ERANGE || value.find_first_of("xXpP") != string::npos)
            usageError(key + " must be a number, not " + quoted(value));
        numbers[key] = number;
    }
    const string made = Program::objectPath(
        program.call(page, "Page", "Insert", Arguments().text(command.operands.at(2)).properties(numbers, texts).number(kAtTheEnd)));
    const Strings objects = Program::objectPaths(program.call(page, "Page", "Imprints"));
    size_t index = 0;
    while (index < objects.size() && objects[index] != made)
        ++index;
    print(decimal(index < objects.size() ? static_cast<long long>(index) + 1 : 0));
}

// A number as the lists print it: up to 6 significant digits.
string shortNumber(double number)
{
    char text[64];
    std::snprintf(text, sizeof text, "%g", number);
    return text;
}

void listObjects(Program &program, const Command &command)
{
    const string document = program.document(command.operands.at(0));
    const string page = program.page(document, positive(command.operands.at(1), "I"));
    for (const string &object : Program::objectPaths(program.call(page, "Page", "Imprints"))) {
        string line = Program::text(program.call(object, "Imprint", "Kind"));
        for (const char *property : {"xPosition", "yPosition", "width", "height"}) {
            const Value value = Program::first(program.call(object, "Imprint", "Get", Arguments().text(property)));
            line += " " + shortNumber(value.type == 's' ? std::strtod(value.text.c_str(), nullptr) : value.number);
        }
        print(line);
    }
}

void information(Program &program, const Command &command)
{
    const string document = program.document(command.operands.at(0));
    const auto get = [&](const InfoKey &key) { return Program::text(program.call(document, "Document", key.getter)); };
    if (command.operands.size() == 1) {
        for (const InfoKey &key : kInfoKeys)
            if (const string value = get(key); !value.empty())
                print(string(key.key) + ": " + value);
        return;
    }
    const InfoKey &key = infoKey(command.operands.at(1));
    if (command.operands.size() == 2)
        return print(get(key));
    if (!key.settable)
        usageError(string(key.key) + " cannot be set: Title, Author, Subject and Keywords can");
    program.call(document, "Document", "Set" + string(key.key), Arguments().text(command.operands.at(2)));
}

int run(const Command &command)
{
    Program program;
    const string verb = command.verb->name;
    const Strings &operands = command.operands;
    if (verb == "documents") {
        for (const string &document : program.documents())
            print(program.nameOf(document));
    } else if (verb == "open") {
        return openFiles(program, command);
    } else if (verb == "new") {
        print(Program::objectPath(program.call(kRoot, "Application", "NewDocument")));
    } else if (verb == "pages") {
        print(decimal(program.pageCount(program.document(operands.at(0)))));
    } else if (verb == "insert-pages") {
        insertPages(program, command);
    } else if (verb == "remove-page") {
        const string document = program.document(operands.at(0));
        const uint32_t number = positive(operands.at(1), "I");
        // The program checks the page itself; its sentence counts from 0, the user's from 1.
        const Reply reply = program.tryCall(document, "Document", "RemovePage", Arguments().number(number - 1));
        if (Program::errorName(reply) == "Range" && number > program.pageCount(document))
            failure(Program::noPage(number));
        Program::check(reply, document);
    } else if (verb == "insert") {
        insertObject(program, command);
    } else if (verb == "imprints") {
        listObjects(program, command);
    } else if (verb == "field") {
        const string document = program.document(operands.at(0));
        if (operands.size() == 2)
            print(Program::text(program.call(document, "Document", "FieldValue", Arguments().text(operands.at(1)))));
        else
            program.call(document, "Document", "SetFieldValue", Arguments().text(operands.at(1)).text(operands.at(2)));
    } else if (verb == "info") {
        information(program, command);
    } else if (verb == "save") {
        const string document = program.document(operands.at(0));
        program.call(document, "Document", "Save",
                     Arguments().text(operands.size() > 1 ? absolute(operands.at(1)) : string()).text(command.password.value_or(string())), true);
    } else if (verb == "close") {
        const string document = program.document(operands.at(0));
        if (!command.save && !command.discard && Program::first(program.call(document, "Document", "Edited")).number != 0)
            failure("The document has unsaved changes: close it with --save or --discard.");
        program.call(document, "Document", "Close", Arguments().flag(command.save), true);
    } else if (verb == "ocr") {
        const string document = program.document(operands.at(0));
        if (operands.size() == 1)
            program.call(document, "Document", "Ocr", {}, true);
        else
            program.call(program.page(document, positive(operands.at(1), "I")), "Page", "Ocr", {}, true);
    }
    return 0;
}

int verb(const Strings &arguments)
{
    try {
        const std::optional<Command> command = parse(arguments);
        return command ? run(*command) : 0;
    } catch (const Stop &stop) {
        printError(stop.sentence);
        if (stop.status == kBadUsage && !startsWith(stop.sentence, "usage:"))
            std::fprintf(stderr, "usage: folivo-script VERB [ARGUMENTS] (folivo-script --help)\n");
        return stop.status;
    }
}

} // namespace

int main(int argc, char **argv)
{
    const Strings arguments(argv + 1, argv + argc);
    int status = verb(arguments);
    // Output that did not reach its file is no success: a caller would take a short list for
    // the whole.
    if ((std::fflush(stdout) != 0 || std::ferror(stdout)) && status == 0) {
        std::fprintf(stderr, "folivo-script: the output could not be written: %s\n", std::strerror(errno));
        status = kFailed;
    }
    std::fflush(stderr);
    // Every call has had its answer: the bus lets go of a client that leaves.
    std::_Exit(status);
}
