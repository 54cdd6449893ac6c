// The one pattern every record of the note service follows, produced from each record's field
// list: a value and an is-set flag per field, typed accessors, an initialiser over all fields, and
// one generic writer, reader, text form and keyed archive that walk the record's field table.
//
// A record's field list is an X-macro of rows F(id, kind, name, Name), ascending by id; the kind
// is one of the kind types below and decides the value type, the wire type and how the value is
// written, read, shown and archived. EDAM_RECORD declares the class from the list,
// EDAM_RECORD_DEFINE (in one source) its table and its whole-record operations.
//
// Object values (text, bytes, records, lists) have three states: set and present, set but absent
// (the setter was given no value: the field counts as set yet is never written), and clear.
// Records, lists and nested records are shared, never copied: a caller that changes a list it
// passed in changes the record's field. Text is Qt's implicitly shared value; bytes are EDAMBytes.
//
// Writing and reading go through a Thrift protocol the caller has positioned; the protocol's own
// exceptions (end of data, a bad length, a closed transport) pass through unchanged and leave the
// fields read so far stored. Reading never clears the record first, keeps the later of two equal
// ids, skips unknown ids and known ids of another wire type, and does not check required fields:
// the service answers for those. What bounds a hostile stream is the protocol's string and
// container limits (EDAMProtocol.h) and the nesting depth counted here as Thrift's skip counts
// it; a list or map reserves at most EDAMListReserveCap entries before they arrive.
//
// Records carry no locks: one thread at a time.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <QList>
#include <QString>
#include <QStringList>

#include "EDAMOrderedMap.h"
#include "EDAMReadPool.h"

#include <thrift/Thrift.h>
#include <thrift/protocol/TProtocol.h>
#include <thrift/protocol/TProtocolException.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

// A list or map announced on the wire reserves at most this many entries up front and grows as the
// entries arrive, so that a count in a short message cannot claim memory by itself.
inline constexpr uint32_t EDAMListReserveCap = 1024;

// The most a thread's text-reading buffer keeps between texts, in bytes.
inline constexpr size_t EDAMTextBufferKept = 64 * 1024;

// A byte value of a record (a resource's body, a hash): shared and immutable, held as the wire
// protocol takes and gives it, so that a body of many megabytes is written and read without a
// copy of its own. Made from a QByteArray it copies once; made from an owner and a view (a
// mapped file) it copies nothing; view() reads it without a copy.
class EDAMBytes
{
public:
    EDAMBytes() : EDAMBytes(std::string()) {}
    EDAMBytes(const QByteArray &bytes) : EDAMBytes(std::string(bytes.constData(), size_t(bytes.size()))) {}
    explicit EDAMBytes(std::string &&bytes)
    {
        auto owned = std::make_shared<const std::string>(std::move(bytes));
        m_view = QByteArrayView(owned->data(), qsizetype(owned->size()));
        m_owner = std::move(owned);
    }
    // `bytes`, which `owner` keeps alive and unchanged for as long as any copy of this value lives.
    EDAMBytes(std::shared_ptr<const void> owner, QByteArrayView bytes) : m_owner(std::move(owner)), m_view(bytes) {}

    qsizetype size() const { return m_view.size(); }
    QByteArrayView view() const { return m_view; }
    QByteArray toByteArray() const { return m_view.toByteArray(); }
    // What keeps the bytes alive, for a writer that sends them without a copy.
    const std::shared_ptr<const void> &owner() const { return m_owner; }
    friend bool operator==(const EDAMBytes &a, const EDAMBytes &b)
    {
        return a.size() == b.size() && (a.size() == 0 || std::memcmp(a.m_view.data(), b.m_view.data(), size_t(a.size())) == 0);
    }

private:
    std::shared_ptr<const void> m_owner;
    QByteArrayView m_view;
};

// The first argument of every record's initialiser over all fields.
struct EDAMAllFields {};

namespace edam_detail {

using apache::thrift::protocol::TProtocol;
using apache::thrift::protocol::TType;

QString edamAbsentText();
QString edamQuotedText(const QString &text);
QString edamBytesText(QByteArrayView bytes);
std::string edamUtf8(const QString &text);
// Reads the protocol's string value as text, decoded from where the wire's bytes stand.
QString edamReadText(TProtocol &p);
// Writes `bytes` as the protocol's binary value. A large value written in the binary protocol to
// a TSharedWriteTransport goes by reference, the same bytes on the wire without a copy.
void edamWriteBinary(TProtocol &p, const EDAMBytes &bytes);
// Reads the protocol's binary value. A short one (a hash) is held in the read pool.
EDAMBytes edamReadBinary(TProtocol &p);

template <class T> struct EDAMSlot {
    T value{};
    bool isSet = false;
};

// The kinds. Each one's read(p, v) assigns v only once the whole value is read, so a read that
// throws leaves v as it was.
template <class T, TType Wire> struct EDAMScalarKind {
    using Value = T;
    static constexpr TType wire = Wire;
    static bool present(const Value &) { return true; }
    // A scalar keeps its value when unset.
    static void release(Value &) {}
};

struct EDAMBool : EDAMScalarKind<bool, apache::thrift::protocol::T_BOOL> {
    static void write(TProtocol &p, const Value &v) { p.writeBool(v); }
    static void read(TProtocol &p, Value &v) { p.readBool(v); }
    static QString text(const Value &v) { return QString::number(v ? 1 : 0); }
    static QCborValue archive(const Value &v) { return QCborValue(v); }
    static Value restore(const QCborValue &c) { return c.toBool(); }
};

template <class T, TType Wire> struct EDAMIntegerKind : EDAMScalarKind<T, Wire> {
    static QString text(const T &v) { return QString::number(v); }
    static QCborValue archive(const T &v) { return QCborValue(qint64(v)); }
    static T restore(const QCborValue &c) { return T(c.toInteger()); }
};

struct EDAMI16 : EDAMIntegerKind<int16_t, apache::thrift::protocol::T_I16> {
    static void write(TProtocol &p, const Value &v) { p.writeI16(v); }
    static void read(TProtocol &p, Value &v) { p.readI16(v); }
};

struct EDAMI32 : EDAMIntegerKind<int32_t, apache::thrift::protocol::T_I32> {
    static void write(TProtocol &p, const Value &v) { p.writeI32(v); }
    static void read(TProtocol &p, Value &v) { p.readI32(v); }
};

// A value of one of the service's enumerations: carried as its number, never interpreted.
struct EDAMEnum : EDAMI32 {};

struct EDAMI64 : EDAMIntegerKind<int64_t, apache::thrift::protocol::T_I64> {
    static void write(TProtocol &p, const Value &v) { p.writeI64(v); }
    static void read(TProtocol &p, Value &v) { p.readI64(v); }
};

struct EDAMDouble : EDAMScalarKind<double, apache::thrift::protocol::T_DOUBLE> {
    static void write(TProtocol &p, const Value &v) { p.writeDouble(v); }
    static void read(TProtocol &p, Value &v) { p.readDouble(v); }
    // Fixed notation, six decimals, whatever the user's locale.
    static QString text(const Value &v) { return QString::asprintf("%f", v); }
    static QCborValue archive(const Value &v) { return QCborValue(v); }
    static Value restore(const QCborValue &c) { return c.toDouble(); }
};

template <class T> struct EDAMObjectKind {
    using Value = T;
    static constexpr TType wire = apache::thrift::protocol::T_STRING;
    static bool present(const Value &v) { return bool(v); }
    static void release(Value &v) { v = Value{}; }
};

// Text as the wire holds it, UTF-8; also an element of a list of text, which is never absent.
struct EDAMTextElement {
    using Value = QString;
    static constexpr TType wire = apache::thrift::protocol::T_STRING;
    static bool present(const Value &) { return true; }
    static void write(TProtocol &p, const Value &v) { p.writeString(edamUtf8(v)); }
    static void read(TProtocol &p, Value &v) { v = edamReadText(p); }
    static QString text(const Value &v) { return edamQuotedText(v); }
    static QCborValue archive(const Value &v) { return QCborValue(v); }
    static Value restore(const QCborValue &c) { return c.toString(); }
};

struct EDAMText : EDAMObjectKind<std::optional<QString>> {
    static void write(TProtocol &p, const Value &v) { EDAMTextElement::write(p, *v); }
    static void read(TProtocol &p, Value &v) { v = edamReadText(p); }
    static QString text(const Value &v) { return v ? edamQuotedText(*v) : edamAbsentText(); }
    static QCborValue archive(const Value &v) { return v ? QCborValue(*v) : QCborValue(nullptr); }
    static Value restore(const QCborValue &c) { return c.isString() ? Value(c.toString()) : std::nullopt; }
};

struct EDAMBinary : EDAMObjectKind<std::optional<EDAMBytes>> {
    static void write(TProtocol &p, const Value &v) { edamWriteBinary(p, *v); }
    static void read(TProtocol &p, Value &v) { v = edamReadBinary(p); }
    static QString text(const Value &v) { return v ? edamBytesText(v->view()) : edamAbsentText(); }
    static QCborValue archive(const Value &v) { return v ? QCborValue(v->toByteArray()) : QCborValue(nullptr); }
    static Value restore(const QCborValue &c) { return c.isByteArray() ? Value(c.toByteArray()) : std::nullopt; }
};

template <class R> struct EDAMStruct {
    using Value = std::shared_ptr<R>;
    static constexpr TType wire = apache::thrift::protocol::T_STRUCT;
    static bool present(const Value &v) { return bool(v); }
    static void release(Value &v) { v.reset(); }
    static void write(TProtocol &p, const Value &v) { v->write(p); }
    static void read(TProtocol &p, Value &v)
    {
        auto record = edamPoolShared<R>();
        record->read(p);
        v = std::move(record);
    }
    static QString text(const Value &v) { return v ? v->description() : edamAbsentText(); }
    static QCborValue archive(const Value &v) { return v ? QCborValue(v->archived()) : QCborValue(nullptr); }
    static Value restore(const QCborValue &c)
    {
        return c.isMap() ? std::make_shared<R>(R::unarchived(c.toMap())) : nullptr;
    }
};

// Lists of text or of records. The element type on the wire is not checked when reading: the
// element reader of the field decides how each element is read.
template <class Element> struct EDAMListKind {
    using Value = std::shared_ptr<QList<typename Element::Value>>;
    static constexpr TType wire = apache::thrift::protocol::T_LIST;
    static bool present(const Value &v) { return bool(v); }
    static void release(Value &v) { v.reset(); }
    static void write(TProtocol &p, const Value &v)
    {
        // A list of records that holds no record at some place cannot be written: say so before
        // anything of the list reaches the wire.
        for (const auto &element : *v) {
            if (!Element::present(element))
                throw apache::thrift::protocol::TProtocolException(
                    apache::thrift::protocol::TProtocolException::INVALID_DATA, "a list holds an absent record");
        }
        p.writeListBegin(Element::wire, uint32_t(v->size()));
        for (const auto &element : *v)
            Element::write(p, element);
        p.writeListEnd();
    }
    static void read(TProtocol &p, Value &v)
    {
        TType announced;
        uint32_t count = 0;
        p.readListBegin(announced, count);
        auto list = edamPoolShared<QList<typename Element::Value>>();
        list->reserve(qsizetype(std::min(count, EDAMListReserveCap)));
        for (uint32_t i = 0; i < count; ++i) {
            typename Element::Value element{};
            Element::read(p, element);
            list->append(std::move(element));
        }
        p.readListEnd();
        v = std::move(list);
    }
    static QString text(const Value &v)
    {
        if (!v)
            return edamAbsentText();
        QString out = QStringLiteral("(");
        for (qsizetype i = 0; i < v->size(); ++i) {
            if (i)
                out += QLatin1Char(',');
            out += Element::text(v->at(i));
        }
        return out + QLatin1Char(')');
    }
    static QCborValue archive(const Value &v)
    {
        if (!v)
            return QCborValue(nullptr);
        QCborArray array;
        for (const auto &element : *v)
            array.append(Element::archive(element));
        return array;
    }
    static Value restore(const QCborValue &c)
    {
        if (!c.isArray())
            return nullptr;
        auto list = std::make_shared<QList<typename Element::Value>>();
        for (const QCborValue &element : c.toArray())
            list->append(Element::restore(element));
        return list;
    }
};

// Maps of text keys to values of a scalar or text kind (the note store's counts and properties),
// held in an EDAMOrderedMap: written in the map's own order, which is the order its keys were first
// inserted (or arrived). Key and value types on the wire are not checked when reading; a later
// duplicate key replaces the earlier value in its place. As for a list, the announced count is
// bounded by the protocol's container limit and reserves at most EDAMListReserveCap entries.
template <class Key, class Mapped> struct EDAMMapKind {
    using Map = EDAMOrderedMap<typename Key::Value, typename Mapped::Value>;
    using Value = std::shared_ptr<Map>;
    static constexpr TType wire = apache::thrift::protocol::T_MAP;
    static bool present(const Value &v) { return bool(v); }
    static void release(Value &v) { v.reset(); }
    static void write(TProtocol &p, const Value &v)
    {
        p.writeMapBegin(Key::wire, Mapped::wire, uint32_t(v->size()));
        for (const auto &[key, value] : *v) {
            Key::write(p, key);
            Mapped::write(p, value);
        }
        p.writeMapEnd();
    }
    static void read(TProtocol &p, Value &v)
    {
        TType keyType, valueType;
        uint32_t count = 0;
        p.readMapBegin(keyType, valueType, count);
        // The entries are gathered as they come and the map made of them once all arrived, so
        // its keys are indexed in one pass at their real number.
        typename Map::Builder entries;
        entries.reserve(qsizetype(std::min(count, EDAMListReserveCap)));
        for (uint32_t i = 0; i < count; ++i) {
            typename Key::Value key{};
            typename Mapped::Value value{};
            Key::read(p, key);
            Mapped::read(p, value);
            entries.append(std::move(key), std::move(value));
        }
        p.readMapEnd();
        v = edamPoolShared<Map>(std::move(entries).finish());
    }
    static QString text(const Value &v)
    {
        if (!v)
            return edamAbsentText();
        QStringList entries;
        for (const auto &[key, value] : *v)
            entries.append(Key::text(key) + QLatin1Char(':') + Mapped::text(value));
        return QLatin1Char('{') + entries.join(QLatin1Char(',')) + QLatin1Char('}');
    }
    // A keyed archive's map keeps its insertion order too.
    static QCborValue archive(const Value &v)
    {
        if (!v)
            return QCborValue(nullptr);
        QCborMap map;
        for (const auto &[key, value] : *v)
            map.insert(Key::archive(key), Mapped::archive(value));
        return map;
    }
    static Value restore(const QCborValue &c)
    {
        if (!c.isMap())
            return nullptr;
        auto map = std::make_shared<Map>();
        const QCborMap archived = c.toMap();
        for (auto entry = archived.cbegin(); entry != archived.cend(); ++entry)
            map->insert(Key::restore(entry.key()), Mapped::restore(entry.value()));
        return map;
    }
};

// The two map shapes the service uses, named so that a field list (a macro) can hold them.
using EDAMTextToI32Map = EDAMMapKind<EDAMTextElement, EDAMI32>;
using EDAMTextToTextMap = EDAMMapKind<EDAMTextElement, EDAMTextElement>;

// One row of a record's field table: what the generic operations need of one field.
template <class R> struct EDAMField {
    int16_t id;
    TType wire;
    const char *name;
    bool (*isSet)(const R &);
    bool (*present)(const R &);
    void (*write)(const R &, TProtocol &);
    void (*read)(R &, TProtocol &);
    QString (*text)(const R &);
    QCborValue (*archive)(const R &);
    void (*restore)(R &, const QCborValue &);
    // Throws the field's value when it holds one of the service's failures; else does nothing.
    void (*raise)(const R &);
};

// Whether a field of kind K holds one of the service's failures (a record that is an exception).
template <class K> struct EDAMFailureKind : std::false_type {};
template <class X>
struct EDAMFailureKind<EDAMStruct<X>> : std::bool_constant<std::is_base_of_v<apache::thrift::TException, X>> {};

template <class R, class K, EDAMSlot<typename K::Value> R::*M> EDAMField<R> edamField(int16_t id, const char *name)
{
    return EDAMField<R>{
        id,
        K::wire,
        name,
        [](const R &r) { return (r.*M).isSet; },
        [](const R &r) { return K::present((r.*M).value); },
        [](const R &r, TProtocol &p) { K::write(p, (r.*M).value); },
        [](R &r, TProtocol &p) {
            // Each kind's read stores its value only once it has read it whole, so a failed read
            // leaves the old value and flag.
            K::read(p, (r.*M).value);
            (r.*M).isSet = true;
        },
        [](const R &r) { return K::text((r.*M).value); },
        [](const R &r) { return K::archive((r.*M).value); },
        [](R &r, const QCborValue &c) {
            (r.*M).value = K::restore(c);
            (r.*M).isSet = true;
        },
        [](const R &r) {
            if constexpr (EDAMFailureKind<K>::value) {
                if ((r.*M).isSet && (r.*M).value)
                    throw *(r.*M).value;
            }
        },
    };
}

template <class R> void edamWriteRecord(const R &record, TProtocol &p)
{
    p.writeStructBegin(R::wireName);
    for (const EDAMField<R> &field : R::fieldTable()) {
        if (!field.isSet(record))
            continue;
        if (field.present(record)) {
            p.writeFieldBegin(field.name, field.wire, field.id);
            field.write(record, p);
            p.writeFieldEnd();
        }
        // A result holds one answer: the first set field decides, even when it is absent.
        if (R::writesOneField)
            break;
    }
    p.writeFieldStop();
    p.writeStructEnd();
}

// Where each field id below 64 stands in R's table (-1 where none does): a note's fields are read
// by the tens of thousands, and a search of the table for each costs more than its read.
template <class R> const std::array<int8_t, 64> &edamFieldRows()
{
    static const std::array<int8_t, 64> rows = [] {
        std::array<int8_t, 64> made;
        made.fill(-1);
        const std::vector<EDAMField<R>> &table = R::fieldTable();
        for (size_t row = 0; row < table.size() && row < 128; ++row) {
            if (table[row].id >= 0 && table[row].id < 64)
                made[size_t(table[row].id)] = int8_t(row);
        }
        return made;
    }();
    return rows;
}

template <class R> void edamReadRecord(R &record, TProtocol &p)
{
    // Counts nesting as Thrift's skip does, so a deep stream ends in a protocol exception.
    apache::thrift::protocol::TInputRecursionTracker depth(p);
    std::string name;
    p.readStructBegin(name);
    const std::vector<EDAMField<R>> &table = R::fieldTable();
    const std::array<int8_t, 64> &rows = edamFieldRows<R>();
    for (;;) {
        TType type;
        int16_t id = 0;
        p.readFieldBegin(name, type, id);
        if (type == apache::thrift::protocol::T_STOP)
            break;
        const EDAMField<R> *field = nullptr;
        if (id >= 0 && id < 64) {
            const int row = rows[size_t(id)];
            field = row < 0 ? nullptr : &table[size_t(row)];
        } else {
            auto found = std::find_if(table.begin(), table.end(), [id](const EDAMField<R> &f) { return f.id == id; });
            field = found == table.end() ? nullptr : &*found;
        }
        if (field && field->wire == type)
            field->read(record, p);
        else
            p.skip(type);
        p.readFieldEnd();
    }
    p.readStructEnd();
}

template <class R> QString edamDescribeRecord(const R &record, const char *wireName)
{
    QString out = QString::fromLatin1(wireName) + QLatin1Char('(');
    bool first = true;
    for (const EDAMField<R> &field : R::fieldTable()) {
        if (!first)
            out += QLatin1Char(',');
        first = false;
        out += QLatin1String(field.name) + QLatin1Char(':') + field.text(record);
    }
    return out + QLatin1Char(')');
}

template <class R> void edamArchiveFields(const R &record, QCborMap &archive)
{
    for (const EDAMField<R> &field : R::fieldTable()) {
        if (field.isSet(record))
            archive.insert(QLatin1String(field.name), field.archive(record));
    }
}

// The keyed archive of a record: what its base type keeps first (the exceptions' name and reason),
// then its set fields under their names.
template <class R> QCborMap edamArchiveRecord(const R &record)
{
    QCborMap archive;
    if constexpr (requires { record.archiveBase(archive); })
        record.archiveBase(archive);
    edamArchiveFields(record, archive);
    return archive;
}

template <class R> void edamRestoreFields(R &record, const QCborMap &archive);

template <class R> R edamUnarchiveRecord(const QCborMap &archive)
{
    R record;
    if constexpr (requires { record.restoreBase(archive); })
        record.restoreBase(archive);
    edamRestoreFields(record, archive);
    return record;
}

template <class R> void edamRestoreFields(R &record, const QCborMap &archive)
{
    for (const EDAMField<R> &field : R::fieldTable()) {
        const QString key = QLatin1String(field.name);
        if (archive.contains(key))
            field.restore(record, archive.value(key));
    }
}

} // namespace edam_detail

#define EDAM_FIELD_SLOT(id, K, name, Name) edam_detail::EDAMSlot<K::Value> m_##name;
#define EDAM_FIELD_ACCESSORS(id, K, name, Name)                                                              \
    K::Value name() const { return m_##name.value; }                                                          \
    void set##Name(K::Value value)                                                                            \
    {                                                                                                         \
        m_##name.value = std::move(value);                                                                    \
        m_##name.isSet = true;                                                                                \
    }                                                                                                         \
    bool name##IsSet() const { return m_##name.isSet; }                                                       \
    void unset##Name()                                                                                        \
    {                                                                                                         \
        m_##name.isSet = false;                                                                               \
        K::release(m_##name.value);                                                                           \
    }
#define EDAM_FIELD_PARAM(id, K, name, Name) , K::Value name
#define EDAM_FIELD_INIT(id, K, name, Name) set##Name(std::move(name));
#define EDAM_FIELD_ROW(id, K, name, Name) edam_detail::edamField<Self, K, &Self::m_##name>(id, #name),

// The members of a record class, inside its braces. ONE_FIELD is true for a service result,
// which writes only the first of its set fields, and nothing when that one is absent.
#define EDAM_RECORD_MEMBERS(Class, WIRE_NAME, ONE_FIELD, FIELDS)                                              \
public:                                                                                                       \
    using Self = Class;                                                                                       \
    static constexpr const char *wireName = WIRE_NAME;                                                        \
    static constexpr bool writesOneField = ONE_FIELD;                                                         \
    FIELDS(EDAM_FIELD_ACCESSORS)                                                                              \
    /* Every flag set, absent objects included. */                                                            \
    explicit Class(EDAMAllFields FIELDS(EDAM_FIELD_PARAM)) : Class() { FIELDS(EDAM_FIELD_INIT) }              \
    void write(apache::thrift::protocol::TProtocol &protocol) const;                                         \
    void read(apache::thrift::protocol::TProtocol &protocol);                                                \
    QString description() const;                                                                              \
    QCborMap archived() const;                                                                                \
    static Class unarchived(const QCborMap &archive);                                                         \
    static const std::vector<edam_detail::EDAMField<Class>> &fieldTable();                                    \
                                                                                                              \
private:                                                                                                      \
    FIELDS(EDAM_FIELD_SLOT)                                                                                   \
public:

// A data or service record: constructed blank, every value zero or absent and every flag clear.
#define EDAM_RECORD(Class, WIRE_NAME, ONE_FIELD, FIELDS)                                                      \
    class Class                                                                                               \
    {                                                                                                         \
    public:                                                                                                   \
        Class() = default;                                                                                    \
        EDAM_RECORD_MEMBERS(Class, WIRE_NAME, ONE_FIELD, FIELDS)                                              \
    };

#define EDAM_RECORD_DEFINE_OPERATIONS(Class, FIELDS)                                                               \
    const std::vector<edam_detail::EDAMField<Class>> &Class::fieldTable()                                     \
    {                                                                                                         \
        static const std::vector<edam_detail::EDAMField<Class>> table{FIELDS(EDAM_FIELD_ROW)};                \
        return table;                                                                                         \
    }                                                                                                         \
    void Class::write(apache::thrift::protocol::TProtocol &protocol) const                                   \
    {                                                                                                         \
        edam_detail::edamWriteRecord(*this, protocol);                                                        \
    }                                                                                                         \
    void Class::read(apache::thrift::protocol::TProtocol &protocol) { edam_detail::edamReadRecord(*this, protocol); } \
    QString Class::description() const { return edam_detail::edamDescribeRecord(*this, wireName); }

// The table and operations of a record declared with EDAM_RECORD or EDAM_EXCEPTION, in one source.
#define EDAM_RECORD_DEFINE(Class, FIELDS)                                                                     \
    EDAM_RECORD_DEFINE_OPERATIONS(Class, FIELDS)                                                                \
    QCborMap Class::archived() const { return edam_detail::edamArchiveRecord(*this); }                        \
    Class Class::unarchived(const QCborMap &archive) { return edam_detail::edamUnarchiveRecord<Class>(archive); }
