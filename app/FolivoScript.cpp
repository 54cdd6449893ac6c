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
// library beyond the C and C++ runtimes: loading and relocating a toolkit and its bus library
// cost more than most calls take. It speaks the bus's protocol itself, on one thread: the
// session bus of DBUS_SESSION_BUS_ADDRESS (unix: addresses, path= or abstract=), else the
// socket "bus" in XDG_RUNTIME_DIR; it never launches a bus. It greets the bus without waiting
// for the answer (a refusal closes the connection, which the first call then meets), asks
// nothing the program or the bus answers with the call itself, and leaves without an orderly
// goodbye once the output is out.
//
// Text goes on the bus as UTF-8: bytes of an argument that are no UTF-8 go as U+FFFD, since the
// bus drops a client that sends them.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <poll.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstddef>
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
bool endsWith(string_view text, string_view end) { return text.size() >= end.size() && text.substr(text.size() - end.size()) == end; }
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
    static constexpr string_view kDisconnected = "org.freedesktop.DBus.Error.Disconnected";
    static constexpr string_view kNoReply = "org.freedesktop.DBus.Error.NoReply";
    static constexpr string_view kUnreadable = "org.freedesktop.DBus.Error.InconsistentMessage";
    bool error = false;
    string errorName;
    string errorMessage;
    string sender;
    std::vector<Value> arguments;
};

// A call's arguments in the bus's encoding (little-endian) and their signature.
class Arguments {
public:
    Arguments &text(string_view value) { m_signature += 's'; putText(value); return *this; }
    Arguments &objectPath(string_view value) { m_signature += 'o'; putText(value); return *this; }
    Arguments &number(uint32_t value) { m_signature += 'u'; putNumber(value); return *this; }
    Arguments &flag(bool value) { m_signature += 'b'; putNumber(value ? 1 : 0); return *this; }
    // A map of names to numbers or text ("a{sv}").
    Arguments &properties(const std::map<string, std::optional<double>> &numbers, const std::map<string, string> &texts)
    {
        m_signature += "a{sv}";
        align(4);
        const size_t length = m_bytes.size();
        putNumber(0);
        align(8);
        const size_t start = m_bytes.size();
        for (const auto &[name, value] : numbers) {
            align(8);
            putText(name);
            putSignature("d");
            align(8);
            const double number = *value;
            char raw[8];
            std::memcpy(raw, &number, 8);
            m_bytes.append(raw, 8);
        }
        for (const auto &[name, value] : texts) {
            align(8);
            putText(name);
            putSignature("s");
            putText(value);
        }
        const uint32_t size = uint32_t(m_bytes.size() - start);
        std::memcpy(&m_bytes[length], &size, 4);
        return *this;
    }
    const string &bytes() const { return m_bytes; }
    const string &signature() const { return m_signature; }

    // The pieces, for the message's header as well.
    void align(size_t boundary)
    {
        while (m_bytes.size() % boundary)
            m_bytes.push_back('\0');
    }
    void putByte(uint8_t value) { m_bytes.push_back(char(value)); }
    void putNumber(uint32_t value)
    {
        align(4);
        char raw[4];
        std::memcpy(raw, &value, 4); // the machine's order, which the message's first byte states
        m_bytes.append(raw, 4);
    }
    void putText(string_view value)
    {
        const string valid = utf8(value);
        putNumber(uint32_t(valid.size()));
        m_bytes.append(valid);
        m_bytes.push_back('\0');
    }
    void putSignature(string_view value)
    {
        putByte(uint8_t(value.size()));
        m_bytes.append(value);
        m_bytes.push_back('\0');
    }
    size_t size() const { return m_bytes.size(); }
    void patchNumber(size_t at, uint32_t value) { std::memcpy(&m_bytes[at], &value, 4); }

private:
    string m_bytes;
    string m_signature;
};

// Reads values from a message body or header by their signature; throws on a malformed one.
class Reader {
public:
    struct Malformed { };
    Reader(string_view bytes, bool bigEndian) : m_bytes(bytes), m_big(bigEndian) { }

    size_t position() const { return m_at; }
    void seek(size_t at) { m_at = at; }
    void align(size_t boundary)
    {
        m_at = (m_at + boundary - 1) / boundary * boundary;
        if (m_at > m_bytes.size())
            throw Malformed{};
    }
    uint64_t unsignedOf(size_t size)
    {
        align(size);
        need(size);
        uint64_t value = 0;
        for (size_t k = 0; k < size; ++k) {
            const uint64_t byte = uint8_t(m_bytes[m_at + (m_big ? k : size - 1 - k)]);
            value = value << 8 | byte;
        }
        m_at += size;
        return value;
    }
    // The values of the complete types in `signature`, one after the other.
    std::vector<Value> values(string_view signature)
    {
        std::vector<Value> read;
        for (size_t at = 0; at < signature.size();)
            read.push_back(value(signature, at));
        return read;
    }

private:
    void need(size_t size) const
    {
        if (m_at + size > m_bytes.size())
            throw Malformed{};
    }
    static size_t alignmentOf(char type)
    {
        switch (type) {
        case 'n': case 'q': return 2;
        case 'b': case 'i': case 'u': case 'h': case 's': case 'o': case 'a': return 4;
        case 'x': case 't': case 'd': case '(': case '{': return 8;
        default: return 1;
        }
    }
    // Where the complete type that starts at `at` ends.
    static size_t typeEnd(string_view signature, size_t at)
    {
        if (at >= signature.size())
            throw Malformed{};
        const char type = signature[at];
        if (type == 'a')
            return typeEnd(signature, at + 1);
        if (type == '(' || type == '{') {
            const char close = type == '(' ? ')' : '}';
            size_t next = at + 1;
            while (next < signature.size() && signature[next] != close)
                next = typeEnd(signature, next);
            if (next >= signature.size())
                throw Malformed{};
            return next + 1;
        }
        return at + 1;
    }
    string textOf(size_t lengthSize)
    {
        const size_t length = size_t(unsignedOf(lengthSize));
        need(length + 1);
        string text(m_bytes.substr(m_at, length));
        m_at += length + 1;
        return text;
    }
    Value value(string_view signature, size_t &at)
    {
        if (++m_depth > 64)
            throw Malformed{};
        const size_t end = typeEnd(signature, at);
        Value read;
        read.type = signature[at];
        switch (read.type) {
        case 'y': read.number = double(unsignedOf(1)); break;
        case 'b': case 'u': case 'h': read.number = double(unsignedOf(4)); break;
        case 'q': read.number = double(unsignedOf(2)); break;
        case 'n': read.number = double(int16_t(unsignedOf(2))); break;
        case 'i': read.number = double(int32_t(unsignedOf(4))); break;
        case 't': read.number = double(unsignedOf(8)); break;
        case 'x': read.number = double(int64_t(unsignedOf(8))); break;
        case 'd': {
            const uint64_t raw = unsignedOf(8);
            std::memcpy(&read.number, &raw, 8);
            break;
        }
        case 's': case 'o': read.text = textOf(4); break;
        case 'g': read.text = textOf(1); break;
        case 'v': {
            const string inner = textOf(1);
            size_t innerAt = 0;
            Value held = value(inner, innerAt);
            if (innerAt != inner.size())
                throw Malformed{};
            read = std::move(held);
            break;
        }
        case 'a': {
            const size_t length = size_t(unsignedOf(4));
            const string_view element = signature.substr(at + 1, end - at - 1);
            align(alignmentOf(element[0]));
            need(length);
            const size_t stop = m_at + length;
            while (m_at < stop) {
                size_t elementAt = 0;
                read.items.push_back(value(element, elementAt));
            }
            if (m_at != stop)
                throw Malformed{};
            break;
        }
        case '(': case '{': {
            align(8);
            for (size_t inner = at + 1; inner < end - 1;)
                read.items.push_back(value(signature, inner));
            break;
        }
        default: throw Malformed{};
        }
        at = end;
        --m_depth;
        return read;
    }

    string_view m_bytes;
    bool m_big;
    size_t m_at = 0;
    int m_depth = 0;
};

// One connection to the session bus, spoken to on this thread only.
class Bus {
public:
    Bus() = default;
    Bus(const Bus &) = delete;
    Bus &operator=(const Bus &) = delete;
    // The connection is left to the process's end, which closes it.

    // Connected, authenticated and greeted; false when no bus answers.
    bool connect()
    {
        for (const string &address : addresses())
            if (connectTo(address) && authenticate())
                return true;
        return false;
    }

    // The call's reply or error. `timeoutMs` < 0: no limit.
    Reply call(string_view destination, string_view path, string_view interface, string_view member, const Arguments &arguments,
               int timeoutMs)
    {
        const uint32_t serial = send(destination, path, interface, member, arguments);
        return receive(serial, timeoutMs);
    }

private:
    enum : uint8_t { MethodCall = 1, MethodReturn = 2, Error = 3 };
    enum : uint8_t { NoReplyExpected = 1, NoAutoStart = 2 };
    enum : uint8_t { Path = 1, Interface = 2, Member = 3, ErrorName = 4, ReplySerial = 5, Destination = 6, Sender = 7, Signature = 8 };

    // DBUS_SESSION_BUS_ADDRESS's unix addresses in order, else the user's runtime folder's bus.
    static Strings addresses()
    {
        Strings found;
        const char *given = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        if (given && *given) {
            string list = given;
            for (size_t start = 0; start <= list.size();) {
                const size_t stop = std::min(list.find(';', start), list.size());
                if (stop > start)
                    found.push_back(list.substr(start, stop - start));
                start = stop + 1;
            }
            return found;
        }
        if (const char *runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
            const string socketPath = string(runtime) + "/bus";
            struct stat status {};
            if (::stat(socketPath.c_str(), &status) == 0 && S_ISSOCK(status.st_mode) && status.st_uid == ::getuid())
                found.push_back("unix:path=" + socketPath);
        }
        return found;
    }
    // A key's value in an address, its %XX escapes undone.
    static string unescaped(string_view text)
    {
        string out;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '%' && i + 2 < text.size()) {
                out.push_back(char(std::strtol(string(text.substr(i + 1, 2)).c_str(), nullptr, 16)));
                i += 2;
            } else {
                out.push_back(text[i]);
            }
        }
        return out;
    }
    bool connectTo(const string &address)
    {
        if (!startsWith(address, "unix:"))
            return false;
        string path;
        bool abstract = false;
        const string keys = address.substr(5);
        for (size_t start = 0; start <= keys.size();) {
            const size_t stop = std::min(keys.find(',', start), keys.size());
            const string pair = keys.substr(start, stop - start);
            if (startsWith(pair, "path="))
                path = unescaped(string_view(pair).substr(5));
            else if (startsWith(pair, "abstract="))
                path = unescaped(string_view(pair).substr(9)), abstract = true;
            start = stop + 1;
        }
        sockaddr_un where{};
        where.sun_family = AF_UNIX;
        const size_t room = sizeof(where.sun_path) - (abstract ? 1 : 0);
        if (path.empty() || path.size() >= room)
            return false;
        std::memcpy(where.sun_path + (abstract ? 1 : 0), path.data(), path.size());
        const socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + path.size() + 1);
        if (m_socket >= 0)
            ::close(m_socket);
        m_socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_socket < 0)
            return false;
        int tries = 0;
        while (::connect(m_socket, reinterpret_cast<const sockaddr *>(&where), length) != 0) {
            if (errno != EINTR || ++tries > 100)
                return false;
        }
        return true;
    }
    bool writeAll(string_view bytes)
    {
        while (!bytes.empty()) {
            const ssize_t written = ::send(m_socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                return false;
            bytes.remove_prefix(size_t(written));
        }
        return true;
    }
    // More bytes into m_input; false at the end of the stream, on an error or past `deadline`.
    bool readMore(std::optional<std::chrono::steady_clock::time_point> deadline)
    {
        for (;;) {
            int wait = -1;
            if (deadline) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now()).count();
                if (left <= 0)
                    return false;
                wait = int(std::min<long long>(left, INT_MAX));
            }
            pollfd readable{m_socket, POLLIN, 0};
            const int ready = ::poll(&readable, 1, wait);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                return false;
            char chunk[16384];
            const ssize_t got = ::recv(m_socket, chunk, sizeof chunk, 0);
            if (got < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (got <= 0)
                return false;
            m_input.append(chunk, size_t(got));
            return true;
        }
    }
    // The EXTERNAL mechanism (the socket's own credentials), then the greeting, sent without
    // waiting for its answer: the bus reads in order, and it closes a connection it refuses.
    bool authenticate()
    {
        const string uid = std::to_string(::getuid());
        string hex;
        for (const char digit : uid) {
            char pair[3];
            std::snprintf(pair, sizeof pair, "%02x", unsigned(uint8_t(digit)));
            hex += pair;
        }
        if (!writeAll(string("\0AUTH EXTERNAL ", 15) + hex + "\r\n"))
            return false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(25);
        size_t lineEnd;
        while ((lineEnd = m_input.find("\r\n")) == string::npos)
            if (!readMore(deadline))
                return false;
        const bool accepted = startsWith(m_input, "OK ");
        m_input.erase(0, lineEnd + 2);
        if (!accepted || !writeAll("BEGIN\r\n"))
            return false;
        send("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "Hello", Arguments());
        return true;
    }
    uint32_t send(string_view destination, string_view path, string_view interface, string_view member, const Arguments &arguments)
    {
        const uint32_t serial = ++m_serial;
        Arguments header;
        const uint16_t probe = 1;
        char order;
        std::memcpy(&order, &probe, 1);
        header.putByte(order ? 'l' : 'B');
        header.putByte(MethodCall);
        header.putByte(NoAutoStart);
        header.putByte(1);
        header.putNumber(uint32_t(arguments.bytes().size()));
        header.putNumber(serial);
        const size_t fieldsLength = header.size();
        header.putNumber(0);
        header.align(8);
        const size_t fieldsStart = header.size();
        const auto field = [&](uint8_t code, const char *type, string_view value) {
            header.align(8);
            header.putByte(code);
            header.putSignature(type);
            if (*type == 'g')
                header.putSignature(value);
            else
                header.putText(value);
        };
        field(Path, "o", path);
        field(Interface, "s", interface);
        field(Member, "s", member);
        field(Destination, "s", destination);
        if (!arguments.signature().empty())
            field(Signature, "g", arguments.signature());
        header.patchNumber(fieldsLength, uint32_t(header.size() - fieldsStart));
        header.align(8);
        // A failed write shows as the connection's end when the reply is awaited.
        writeAll(header.bytes() + arguments.bytes());
        return serial;
    }
    Reply receive(uint32_t serial, int timeoutMs)
    {
        std::optional<std::chrono::steady_clock::time_point> deadline;
        if (timeoutMs >= 0)
            deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            try {
                while (const std::optional<size_t> length = completeMessage()) {
                    const string message = m_input.substr(0, *length);
                    m_input.erase(0, *length);
                    if (std::optional<Reply> reply = replyTo(serial, message))
                        return *reply;
                }
            } catch (const Reader::Malformed &) {
                return failed(Reply::kUnreadable, "The program's answer could not be read.");
            }
            if (!readMore(deadline)) {
                if (deadline && std::chrono::steady_clock::now() >= *deadline)
                    return failed(Reply::kNoReply, "Did not receive a reply. Possible causes include: the remote application did not "
                                                   "send a reply, the message bus security policy blocked the reply, the reply timeout "
                                                   "expired, or the network connection was broken.");
                return failed(Reply::kDisconnected, "The connection to the bus was lost.");
            }
        }
    }
    static Reply failed(string_view name, string_view sentence)
    {
        Reply reply;
        reply.error = true;
        reply.errorName = name;
        reply.errorMessage = sentence;
        return reply;
    }
    // The length of the message at the input's start once it is all in.
    std::optional<size_t> completeMessage() const
    {
        if (m_input.size() < 16)
            return std::nullopt;
        if (m_input[0] != 'l' && m_input[0] != 'B')
            throw Reader::Malformed{};
        Reader fixed(m_input, m_input[0] == 'B');
        fixed.seek(4);
        const uint64_t body = fixed.unsignedOf(4);
        fixed.seek(12);
        const uint64_t fields = fixed.unsignedOf(4);
        if (body > (1u << 27) || fields > (1u << 26))
            throw Reader::Malformed{};
        const size_t length = (16 + size_t(fields) + 7) / 8 * 8 + size_t(body);
        return m_input.size() >= length ? std::optional(length) : std::nullopt;
    }
    // The reply to `serial` in `message`; nullopt for any other message (the greeting's answer,
    // the bus's signals).
    static std::optional<Reply> replyTo(uint32_t serial, string_view message)
    {
        const uint8_t type = uint8_t(message[1]);
        if (type != MethodReturn && type != Error)
            return std::nullopt;
        Reader reader(message, message[0] == 'B');
        reader.seek(12);
        const std::vector<Value> fields = reader.values("a(yv)");
        Reply reply;
        reply.error = type == Error;
        uint32_t answered = 0;
        string signature;
        for (const Value &entry : fields.at(0).items) {
            if (entry.items.size() != 2)
                throw Reader::Malformed{};
            const Value &value = entry.items[1];
            switch (int(entry.items[0].number)) {
            case ReplySerial: answered = uint32_t(value.number); break;
            case ErrorName: reply.errorName = value.text; break;
            case Sender: reply.sender = value.text; break;
            case Signature: signature = value.text; break;
            default: break;
            }
        }
        if (answered != serial)
            return std::nullopt;
        reader.align(8);
        Reader body(message.substr(reader.position()), message[0] == 'B');
        reply.arguments = body.values(signature);
        if (reply.error && !reply.arguments.empty())
            reply.errorMessage = reply.arguments.front().text;
        return reply;
    }

    int m_socket = -1;
    uint32_t m_serial = 0;
    string m_input;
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

void print(string_view line)
{
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
}

void printHelp()
{
    print("usage: folivo-script VERB [ARGUMENTS] [--password-file FILE | -]\n"
          "Drives the running program. DOC names an open document by its file, by its number in\n"
          "`documents` or by its object path (a menu script finds its window's in FOLIVO_DOCUMENT).\n"
          "Pages count from 1. `folivo-script VERB --help` describes a verb.\n\nVerbs:");
    for (const Verb &verb : kVerbs)
        print(string("  ") + verb.synopsis);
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
        if (!m_bus.connect())
            failure("no Folivo is running");
        const char *named = std::getenv("FOLIVO_BUS_NAME");
        m_service = named && *named ? string(named) : string(kService);
    }

    // The reply, or its error: the program's own errors come back with their name (after the
    // prefix) and sentence. With no program of that name the bus answers the call itself
    // ("no Folivo is running"): it never starts one for it.
    Reply tryCall(string_view path, string_view interface, string_view method, const Arguments &arguments = {}, bool untimed = false)
    {
        Reply reply = m_bus.call(m_service, path, "com.quorvane.Folivo." + string(interface), method, arguments,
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
        if (name == "org.freedesktop.DBus.Error.UnknownObject" && !path.empty())
            failure("The object " + path + " no longer exists (its document may have been closed or reverted since: ask the document again).");
        if (name == "org.freedesktop.DBus.Error.ServiceUnknown" || name == "org.freedesktop.DBus.Error.NameHasNoOwner"
            || name == Reply::kDisconnected)
            failure("no Folivo is running");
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
    // looks them up, and each answer is a round trip through the program's main thread.
    Strings documents()
    {
        if (!m_documents)
            m_documents = objectPaths(call(kRoot, "Application", "Documents"));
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
            if (!its.empty() && (its == file || (!real.empty() && canonical(its) == real)))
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

// The first line of the file or of standard input ("-"), without its line break (LF or CR LF),
// as the program reads a password: no more than 64 KB is read.
string readPassword(const string &source)
{
    std::FILE *file = source == "-" ? stdin : std::fopen(source.c_str(), "rb");
    if (!file)
        usageError(source + ": " + std::strerror(errno));
    // A folder opens as a file that has nothing to read: that would be an empty password.
    if (struct stat status {}; file != stdin && ::fstat(::fileno(file), &status) == 0 && S_ISDIR(status.st_mode))
        usageError(source + ": " + std::strerror(EISDIR));
    string line;
    for (int c; line.size() < 64 * 1024 && (c = std::fgetc(file)) != EOF;) {
        line.push_back(char(c));
        if (c == '\n')
            break;
    }
    if (file != stdin)
        std::fclose(file);
    if (endsWith(line, "\n"))
        line.pop_back();
    if (endsWith(line, "\r"))
        line.pop_back();
    return utf8(line);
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
            print(string("usage: folivo-script ") + command.verb->synopsis);
            print(command.verb->help);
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
            std::fprintf(stderr, "folivo-script: %s\n", stop.sentence.c_str());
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
        std::fprintf(stderr, "folivo-script: %s\n", stop.sentence.c_str());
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
