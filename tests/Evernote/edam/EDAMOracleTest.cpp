// Our records against Thrift's own generated code for the same interface definition: for random
// values, the bytes we write are the bytes Thrift writes for what it read of them, and we read
// Thrift's bytes back to the same values. The field lists and the definition were transcribed
// apart, so a wrong id, wire type or order in either shows here.
#include "EDAMTestSupport.h"
#include "EDAMNoteStoreTypes.h"
#include "EDAMUserStoreTypes.h"

#include "NoteStore.h"
#include "UserStore.h"
#include "edam_types.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <map>
#include <random>

namespace {

using EDAMOracleRandom = std::mt19937_64;
using EDAMOracleArchiveMaker = QCborMap (*)(EDAMOracleRandom &);

// Declared ahead because the two sides need each other: the table below takes the addresses of its
// instantiations, while its definition further down draws field values through
// edamOracleRandomValue, which looks makers up in that table.
template <class R> QCborMap edamOracleRandomArchive(EDAMOracleRandom &random);

// Which record a struct field or a list of structs holds, by record and field name: the field
// table knows only the wire type.
const std::map<std::pair<QString, QString>, EDAMOracleArchiveMaker> &edamOracleNested()
{
    // Built once, on the first call, and shared read-only by all later lookups. Keys must match
    // R::wireName and the field name exactly. A new struct field needs an entry here, under its
    // own record or under "*", since its value can come from nowhere else; a list of records left
    // out would be filled with plain texts instead. A maker makes one record, and the field's wire
    // type decides whether it is called once or once for each list element.
    static const std::map<std::pair<QString, QString>, EDAMOracleArchiveMaker> nested{
        {{"User", "attributes"}, &edamOracleRandomArchive<EDAMUserAttributes>},
        {{"User", "accounting"}, &edamOracleRandomArchive<EDAMAccounting>},
        {{"Resource", "data"}, &edamOracleRandomArchive<EDAMData>},
        {{"Resource", "recognition"}, &edamOracleRandomArchive<EDAMData>},
        {{"Resource", "alternateData"}, &edamOracleRandomArchive<EDAMData>},
        {{"Resource", "attributes"}, &edamOracleRandomArchive<EDAMResourceAttributes>},
        {{"Note", "resources"}, &edamOracleRandomArchive<EDAMResource>},
        {{"Note", "attributes"}, &edamOracleRandomArchive<EDAMNoteAttributes>},
        {{"Notebook", "publishing"}, &edamOracleRandomArchive<EDAMPublishing>},
        {{"AuthenticationResult", "user"}, &edamOracleRandomArchive<EDAMUser>},
        {{"AuthenticationResult", "publicUserInfo"}, &edamOracleRandomArchive<EDAMPublicUserInfo>},
        {{"Authenticate_result", "success"}, &edamOracleRandomArchive<EDAMAuthenticationResult>},
        {{"RefreshAuthentication_result", "success"}, &edamOracleRandomArchive<EDAMAuthenticationResult>},
        {{"GetUser_result", "success"}, &edamOracleRandomArchive<EDAMUser>},
        {{"GetPublicUserInfo_result", "success"}, &edamOracleRandomArchive<EDAMPublicUserInfo>},
        {{"SyncChunk", "resources"}, &edamOracleRandomArchive<EDAMResource>},
        {{"GetSyncState_result", "success"}, &edamOracleRandomArchive<EDAMSyncState>},
        {{"GetSyncChunk_result", "success"}, &edamOracleRandomArchive<EDAMSyncChunk>},
        {{"GetDefaultNotebook_result", "success"}, &edamOracleRandomArchive<EDAMNotebook>},
        {{"ListNotebooks_result", "success"}, &edamOracleRandomArchive<EDAMNotebook>},
        {{"GetNotebook_result", "success"}, &edamOracleRandomArchive<EDAMNotebook>},
        {{"CreateNotebook_result", "success"}, &edamOracleRandomArchive<EDAMNotebook>},
        {{"ListTags_result", "success"}, &edamOracleRandomArchive<EDAMTag>},
        {{"ListTagsByNotebook_result", "success"}, &edamOracleRandomArchive<EDAMTag>},
        {{"GetTag_result", "success"}, &edamOracleRandomArchive<EDAMTag>},
        {{"CreateTag_result", "success"}, &edamOracleRandomArchive<EDAMTag>},
        {{"ListSearches_result", "success"}, &edamOracleRandomArchive<EDAMSavedSearch>},
        {{"GetSearch_result", "success"}, &edamOracleRandomArchive<EDAMSavedSearch>},
        {{"CreateSearch_result", "success"}, &edamOracleRandomArchive<EDAMSavedSearch>},
        {{"FindNotes_result", "success"}, &edamOracleRandomArchive<EDAMNoteList>},
        {{"FindNoteCounts_result", "success"}, &edamOracleRandomArchive<EDAMNoteCollectionCounts>},
        {{"GetNote_result", "success"}, &edamOracleRandomArchive<EDAMNote>},
        {{"CreateNote_result", "success"}, &edamOracleRandomArchive<EDAMNote>},
        // The note store's records and arguments, by field name alone.
        {{"*", "note"}, &edamOracleRandomArchive<EDAMNote>},
        {{"*", "notes"}, &edamOracleRandomArchive<EDAMNote>},
        {{"*", "notebook"}, &edamOracleRandomArchive<EDAMNotebook>},
        {{"*", "notebooks"}, &edamOracleRandomArchive<EDAMNotebook>},
        {{"*", "tag"}, &edamOracleRandomArchive<EDAMTag>},
        {{"*", "tags"}, &edamOracleRandomArchive<EDAMTag>},
        {{"*", "search"}, &edamOracleRandomArchive<EDAMSavedSearch>},
        {{"*", "searches"}, &edamOracleRandomArchive<EDAMSavedSearch>},
        {{"*", "filter"}, &edamOracleRandomArchive<EDAMNoteFilter>},
        {{"*", "parameters"}, &edamOracleRandomArchive<EDAMNoteEmailParameters>},
        {{"ListNoteVersions_result", "success"}, &edamOracleRandomArchive<EDAMNoteVersionId>},
        {{"GetAds_result", "success"}, &edamOracleRandomArchive<EDAMAd>},
        {{"GetRandomAd_result", "success"}, &edamOracleRandomArchive<EDAMAd>},
        {{"GetResource_result", "success"}, &edamOracleRandomArchive<EDAMResource>},
        {{"GetResourceByHash_result", "success"}, &edamOracleRandomArchive<EDAMResource>},
        {{"GetResourceAttributes_result", "success"}, &edamOracleRandomArchive<EDAMResourceAttributes>},
        {{"UpdateNote_result", "success"}, &edamOracleRandomArchive<EDAMNote>},
        {{"CopyNote_result", "success"}, &edamOracleRandomArchive<EDAMNote>},
        {{"GetNoteVersion_result", "success"}, &edamOracleRandomArchive<EDAMNote>},
        {{"GetPublicNotebook_result", "success"}, &edamOracleRandomArchive<EDAMNotebook>},
        {{"CreateSharedNotebook_result", "success"}, &edamOracleRandomArchive<EDAMSharedNotebook>},
        {{"GetSharedNotebookByAuth_result", "success"}, &edamOracleRandomArchive<EDAMSharedNotebook>},
        {{"ListSharedNotebooks_result", "success"}, &edamOracleRandomArchive<EDAMSharedNotebook>},
        {{"CreateLinkedNotebook_result", "success"}, &edamOracleRandomArchive<EDAMLinkedNotebook>},
        {{"UpdateLinkedNotebook_result", "success"}, &edamOracleRandomArchive<EDAMLinkedNotebook>},
        {{"ListLinkedNotebooks_result", "success"}, &edamOracleRandomArchive<EDAMLinkedNotebook>},
        {{"AuthenticateToSharedNotebook_result", "success"}, &edamOracleRandomArchive<EDAMAuthenticationResult>},
        {{"AdParameters", "impressions"}, &edamOracleRandomArchive<EDAMAdImpressions>},
        {{"*", "adParameters"}, &edamOracleRandomArchive<EDAMAdParameters>},
        {{"*", "resource"}, &edamOracleRandomArchive<EDAMResource>},
        {{"*", "sharedNotebook"}, &edamOracleRandomArchive<EDAMSharedNotebook>},
        {{"*", "linkedNotebook"}, &edamOracleRandomArchive<EDAMLinkedNotebook>},
        {{"*", "userException"}, &edamOracleRandomArchive<EDAMUserException>},
        {{"*", "systemException"}, &edamOracleRandomArchive<EDAMSystemException>},
        {{"*", "notFoundException"}, &edamOracleRandomArchive<EDAMNotFoundException>},
    };
    return nested;
}

// Text of 0 to 11 code points, drawn so that its UTF-8 form takes one to four bytes a character.
// Code points above U+FFFF also become two QChars, so a length counted in QChars instead of
// encoded bytes would show up as a mismatch.
QString edamOracleRandomText(EDAMOracleRandom &random)
{
    QString text;
    // Zero is a wanted outcome: an empty text must go through the same paths as a long one.
    const int length = int(random() % 12);
    for (int i = 0; i < length; ++i) {
        // The remainder runs from 0 to 0x2FFFE, so adding 1 gives U+0001 to U+2FFFF: no NUL
        // character, but plenty from beyond the first 65536 code points.
        char32_t code = char32_t(random() % 0x2FFFF + 1);
        // A lone surrogate is no character and has no valid UTF-8 form, so it could not come back
        // from the wire unchanged. The replacement is U+00DF, outside the range and two bytes long
        // in UTF-8.
        if (code >= 0xD800 && code <= 0xDFFF)
            code = U'ß';
        // The length is passed as 1 because code is a single value with no terminator after it.
        text += QString::fromUcs4(&code, 1);
    }
    return text;
}

// Binary data of 0 to 19 bytes. Any byte value may occur, zero and invalid UTF-8 sequences
// included, so a binary field that was handled as text or as a C string would not survive the
// comparison.
QByteArray edamOracleRandomBytes(EDAMOracleRandom &random)
{
    // The bytes may start out uninitialized only because the loop below writes each of them before
    // they are read; otherwise the run would not repeat from its seed.
    QByteArray bytes(int(random() % 20), Qt::Uninitialized);
    for (char &byte : bytes)
        byte = char(random());
    return bytes;
}

// One random value of the field's kind, as the archive spells it: objects always present.
template <class R>
QCborValue edamOracleRandomValue(const edam_detail::EDAMField<R> &field, EDAMOracleRandom &random, R &probe)
{
    using namespace apache::thrift::protocol;
    // The generator is passed by reference all the way down, so each draw here moves on the one
    // sequence that the whole check uses. Adding, removing or reordering a draw changes the values
    // that come after it for the same seed.
    const auto &nested = edamOracleNested();
    // The record's own entry wins, and "*" is tried only when there is none. For example "notes"
    // has no entry under a record name, so it gets EDAMNote from "*". "success" has no "*" entry,
    // because what it holds differs from result to result and must be named for each. Finding
    // neither is normal for plain fields.
    auto maker = nested.find({QString::fromLatin1(R::wireName), QLatin1String(field.name)});
    if (maker == nested.end())
        maker = nested.find({QStringLiteral("*"), QLatin1String(field.name)});
    // The cases return the kinds of CBOR value that the archive uses, so the integer widths matter
    // only for the range of the number: the archive holds all integers as 64-bit.
    switch (field.wire) {
    case T_BOOL:
        // The cast makes the result a CBOR boolean and not an integer 0 or 1.
        return bool(random() & 1);
    case T_I16:
        // Cutting down to 16 bits first and widening afterwards keeps the value within the field's
        // range and covers negative numbers: low bits 0xFFFF become -1, and 0x8000 becomes -32768.
        // Widening the raw draw directly would give numbers that the field cannot hold.
        return qint64(int16_t(random()));
    case T_I32:
        // As for 16 bits: the low 32 bits are taken as a signed number, so both signs and the
        // extremes can occur.
        return qint64(int32_t(random()));
    case T_I64:
        return qint64(random());
    case T_DOUBLE: // any bits, NaNs and infinities included
        // A NaN is unequal even to itself, but edamOracleCheck compares encoded bytes and
        // descriptions, not doubles, so such values can take part.
        return std::bit_cast<double>(uint64_t(random()));
    case T_STRING: {
        // Text or binary: a text that the field does not take leaves it absent.
        field.restore(probe, edamOracleRandomText(random));
        // The wire type is the same for both kinds, so the field itself is asked by way of the
        // scratch record. The text tried there is thrown away and a second one is drawn for the
        // value. The probe serves one record's whole field table, and each field is tried on it
        // once.
        if (field.present(probe))
            return edamOracleRandomText(random);
        return edamOracleRandomBytes(random);
    }
    case T_STRUCT:
        // The maker is edamOracleRandomArchive for the nested record, which comes back to this
        // function for the fields it picks. It is called without a check, so a struct field must
        // have its entry in edamOracleNested.
        return maker->second(random);
    case T_LIST: {
        QCborArray list;
        // At most three elements, which keeps records that hold lists of records from growing
        // large. A count of 0 gives an empty list, which is still inserted in the archive and so
        // differs from a field left out.
        const int count = int(random() % 4);
        // Records where a maker is named, 64-bit numbers for the one list of them, else texts.
        const bool numbers = QLatin1String(field.name) == QLatin1String("sharedNotebookIds");
        for (int i = 0; i < count; ++i) {
            // The choice does not depend on i, so all elements are of one kind. Thrift states the
            // element type once for a whole list, so a mixed list could not be written.
            if (maker != nested.end())
                list.append(maker->second(random));
            else
                list.append(numbers ? QCborValue(qint64(random())) : QCborValue(edamOracleRandomText(random)));
        }
        return list;
    }
    case T_MAP: {
        // The note store's maps are text to I32. Thrift's map writes in key order, so the keys
        // are made in that order (of their UTF-8 bytes) for the bytes to compare.
        // The ad parameters' properties map text to text.
        const bool texts = QLatin1String(field.name) == QLatin1String("clientProperties");
        // std::string compares as unsigned bytes, which for UTF-8 is code point order. Sorting
        // QStrings by their UTF-16 units would differ: U+10000 starts with 0xD800 and would come
        // before U+FF01, while in UTF-8 it starts with 0xF0 and comes after 0xEF.
        std::map<std::string, int32_t> entries;
        // Up to four entries. Equal keys, most likely two empty texts, overwrite one another, so
        // the map may end up with fewer than count.
        const int count = int(random() % 5);
        for (int i = 0; i < count; ++i)
            entries[edamOracleRandomText(random).toStdString()] = int32_t(random());
        // QCborMap keeps the order of insertion, so filling it from the sorted map carries the key
        // order over into the archive.
        QCborMap map;
        for (const auto &[key, value] : entries)
            map.insert(QString::fromStdString(key), texts ? QCborValue(QString::number(value)) : QCborValue(qint64(value)));
        return map;
    }
    // Reached when a field table uses a wire type that has no case above. The failure is recorded
    // without stopping the run, and an undefined value goes into the archive. A new kind of field
    // needs its own case here.
    default:
        ADD_FAILURE() << "no random value for wire type " << field.wire;
        return {};
    }
}

// Walks the record's field table and builds an archive keyed by field name, the form that
// R::unarchived takes. It serves both as the start of each round in edamOracleCheck and, through
// the nested table, as the maker of inner records.
template <class R> QCborMap edamOracleRandomArchive(EDAMOracleRandom &random)
{
    QCborMap archive;
    R probe;
    for (const auto &field : R::fieldTable()) {
        // Remainders 1 and 2 put the field in and 0 leaves it out, so about a third of the fields
        // are missing. Both the set and the unset state of a field thus come up within the rounds,
        // as does now and then a record with no field at all.
        if (random() % 3)
            archive.insert(QLatin1String(field.name), edamOracleRandomValue(field, random, probe));
    }
    return archive;
}

// Encodes one of Thrift's generated objects into memory with the protocol from EDAMMakeProtocol.
// The result is compared byte for byte with EDAMBytesOf, so both must encode with the same
// protocol.
template <class T> QByteArray edamOracleBytesOf(const T &theirs)
{
    auto buffer = std::make_shared<apache::thrift::transport::TMemoryBuffer>();
    // The protocol is a temporary that lives until write has returned. The buffer is held here as
    // well, so the bytes can still be fetched afterwards.
    theirs.write(EDAMMakeProtocol(buffer).get());
    // The string carries its length, so zero bytes inside the encoding are kept.
    return QByteArray::fromStdString(buffer->getBufferAsString());
}

// Runs 20 rounds for one pair of types. Each round goes from a random archive to our record, to
// our bytes, through Thrift's object to its bytes, and back into a fresh record of ours. The two
// types must agree in field ids, wire types and order, not in name.
template <class Ours, class Theirs> void edamOracleCheck(uint64_t seed)
{
    // The sequence of std::mt19937_64 is fixed by the C++ standard, so a seed gives the same draws
    // on each run and a failure can be repeated from its seed and round number.
    EDAMOracleRandom random(seed);
    for (int i = 0; i < 20; ++i) {
        // The record is built from the archive and not set field by field, so the names in the
        // archive must be the ones that unarchived looks for.
        const Ours ours = Ours::unarchived(edamOracleRandomArchive<Ours>(random));
        const QByteArray ourBytes = EDAMBytesOf(ours);

        Theirs theirs;
        // A new reader for each round, so that it starts at the first byte of this round's
        // encoding.
        EDAMTestReader reader(ourBytes);
        theirs.read(reader.protocol.get());
        const QByteArray theirBytes = edamOracleBytesOf(theirs);
        // Compared as hex so that a failure prints readable bytes. A mismatch ends this check,
        // since reading back bytes already known to differ would say little; as ASSERT_EQ returns
        // only from this function, the test goes on with its next pair.
        ASSERT_EQ(edamTestHex(theirBytes), edamTestHex(ourBytes)) << Ours::wireName << " #" << i << ": "
                                                                << qPrintable(ours.description());

        Ours back;
        // Reads what Thrift wrote, not our own bytes, into a record that starts out empty.
        EDAMReadFromBytes(back, theirBytes);
        // Encoding the record again shows whether reading lost anything: a field that was skipped
        // would be missing from the new bytes. This holds for results too. EXPECT_EQ lets the
        // remaining rounds run.
        EXPECT_EQ(edamTestHex(EDAMBytesOf(back)), edamTestHex(theirBytes)) << Ours::wireName << " #" << i;
        // A result keeps only its first set field on the wire; other records keep every one.
        if (!Ours::writesOneField) {
            // Compares with the record from before any encoding. For a result drawn with both a
            // success and an exception, only one of them reaches the bytes, so the descriptions
            // would rightly differ.
            EXPECT_EQ(back.description(), ours.description()) << Ours::wireName << " #" << i;
        }
    }
}

} // namespace

// Inner records come before the ones that hold them, such as Data before Resource and Resource
// before Note. When several checks fail, the first is therefore the best place to look. Each check
// has its own seed, so adding one leaves the values of the others alone.
TEST(EDAMOracleTest, DataRecordsGiveThriftsOwnBytesBothWays)
{
    edamOracleCheck<EDAMData, edam_oracle::Data>(1);
    edamOracleCheck<EDAMUserAttributes, edam_oracle::UserAttributes>(2);
    edamOracleCheck<EDAMAccounting, edam_oracle::Accounting>(3);
    edamOracleCheck<EDAMUser, edam_oracle::User>(4);
    edamOracleCheck<EDAMTag, edam_oracle::Tag>(5);
    edamOracleCheck<EDAMResourceAttributes, edam_oracle::ResourceAttributes>(6);
    edamOracleCheck<EDAMResource, edam_oracle::Resource>(7);
    edamOracleCheck<EDAMNoteAttributes, edam_oracle::NoteAttributes>(8);
    edamOracleCheck<EDAMNote, edam_oracle::Note>(9);
    edamOracleCheck<EDAMPublishing, edam_oracle::Publishing>(10);
    edamOracleCheck<EDAMNotebook, edam_oracle::Notebook>(11);
    edamOracleCheck<EDAMSavedSearch, edam_oracle::SavedSearch>(12);
    edamOracleCheck<EDAMAd, edam_oracle::Ad>(13);
    edamOracleCheck<EDAMSharedNotebook, edam_oracle::SharedNotebook>(14);
    edamOracleCheck<EDAMLinkedNotebook, edam_oracle::LinkedNotebook>(15);
}

// Errors are encoded as ordinary structs, so the same check fits them. They also turn up inside
// the results of the later tests, through the "*" entries for the exception fields.
TEST(EDAMOracleTest, ErrorsGiveThriftsOwnBytesBothWays)
{
    edamOracleCheck<EDAMUserException, edam_oracle::EDAMUserException>(21);
    edamOracleCheck<EDAMSystemException, edam_oracle::EDAMSystemException>(22);
    edamOracleCheck<EDAMNotFoundException, edam_oracle::EDAMNotFoundException>(23);
}

// Covers the records, then the arguments, then the results of this service. PublicUserInfo goes
// before AuthenticationResult, which holds one. Thrift's result types carry the service name in
// front, while its argument types here do not.
TEST(EDAMOracleTest, UserStoreRecordsGiveThriftsOwnBytesBothWays)
{
    edamOracleCheck<EDAMPublicUserInfo, edam_oracle::PublicUserInfo>(31);
    edamOracleCheck<EDAMAuthenticationResult, edam_oracle::AuthenticationResult>(32);
    edamOracleCheck<EDAMcheckVersion_args, edam_oracle::checkVersion_args>(33);
    edamOracleCheck<EDAMauthenticate_args, edam_oracle::authenticate_args>(34);
    edamOracleCheck<EDAMrefreshAuthentication_args, edam_oracle::refreshAuthentication_args>(35);
    edamOracleCheck<EDAMgetUser_args, edam_oracle::getUser_args>(36);
    edamOracleCheck<EDAMgetPublicUserInfo_args, edam_oracle::getPublicUserInfo_args>(37);
    // This result has no entry in the nested table, so its success value is drawn from the wire
    // type alone.
    edamOracleCheck<EDAMCheckVersion_result, edam_oracle::UserStore_checkVersion_result>(38);
    edamOracleCheck<EDAMAuthenticate_result, edam_oracle::UserStore_authenticate_result>(39);
    edamOracleCheck<EDAMRefreshAuthentication_result, edam_oracle::UserStore_refreshAuthentication_result>(40);
    edamOracleCheck<EDAMGetUser_result, edam_oracle::UserStore_getUser_result>(41);
    edamOracleCheck<EDAMGetPublicUserInfo_result, edam_oracle::UserStore_getPublicUserInfo_result>(42);
}

// SyncState, SyncChunk, NoteList and NoteCollectionCounts are also the success values of results
// checked further down. If a record and its result both fail, start with the record.
TEST(EDAMOracleTest, NoteStoreRecordsGiveThriftsOwnBytesBothWays)
{
    using namespace edam_oracle;
    edamOracleCheck<EDAMSyncState, SyncState>(51);
    edamOracleCheck<EDAMSyncChunk, SyncChunk>(52);
    edamOracleCheck<EDAMNoteEmailParameters, NoteEmailParameters>(53);
    edamOracleCheck<EDAMNoteFilter, NoteFilter>(54);
    edamOracleCheck<EDAMNoteList, NoteList>(55);
    edamOracleCheck<EDAMNoteCollectionCounts, NoteCollectionCounts>(56);
}

// Calls whose arguments have the same shape share one Thrift struct, so tokenAndGuid_args stands
// against getNotebook, getTag, getSearch and others. This works because Thrift's binary and
// compact encodings do not write the struct's name. A call whose ids, types or field order differ
// needs a struct of its own.
TEST(EDAMOracleTest, NoteStoreArgumentsGiveThriftsOwnBytesBothWays)
{
    using namespace edam_oracle;
    edamOracleCheck<EDAMgetSyncState_args, tokenOnly_args>(61);
    edamOracleCheck<EDAMgetSyncChunk_args, getSyncChunk_args>(62);
    edamOracleCheck<EDAMgetNotebook_args, tokenAndGuid_args>(63);
    edamOracleCheck<EDAMcreateNotebook_args, notebook_args>(64);
    edamOracleCheck<EDAMupdateNotebook_args, notebook_args>(65);
    edamOracleCheck<EDAMexpungeNotebook_args, tokenAndGuid_args>(66);
    edamOracleCheck<EDAMemailNote_args, emailNote_args>(67);
    edamOracleCheck<EDAMlistTags_args, tokenOnly_args>(68);
    edamOracleCheck<EDAMlistTagsByNotebook_args, listTagsByNotebook_args>(69);
    edamOracleCheck<EDAMgetTag_args, tokenAndGuid_args>(70);
    edamOracleCheck<EDAMcreateTag_args, tag_args>(71);
    edamOracleCheck<EDAMupdateTag_args, tag_args>(72);
    edamOracleCheck<EDAMuntagAll_args, tokenAndGuid_args>(73);
    edamOracleCheck<EDAMexpungeTag_args, tokenAndGuid_args>(74);
    edamOracleCheck<EDAMlistSearches_args, tokenOnly_args>(75);
    edamOracleCheck<EDAMgetSearch_args, tokenAndGuid_args>(76);
    edamOracleCheck<EDAMcreateSearch_args, search_args>(77);
    edamOracleCheck<EDAMupdateSearch_args, search_args>(78);
    edamOracleCheck<EDAMexpungeSearch_args, tokenAndGuid_args>(79);
    edamOracleCheck<EDAMfindNotes_args, findNotes_args>(80);
    edamOracleCheck<EDAMfindNoteCounts_args, findNoteCounts_args>(81);
    edamOracleCheck<EDAMgetNote_args, getNote_args>(82);
    edamOracleCheck<EDAMgetNoteContent_args, tokenAndGuid_args>(83);
    edamOracleCheck<EDAMgetNoteSearchText_args, tokenAndGuid_args>(84);
    edamOracleCheck<EDAMgetNoteTagNames_args, tokenAndGuid_args>(85);
    edamOracleCheck<EDAMgetDefaultNotebook_args, tokenOnly_args>(86);
    edamOracleCheck<EDAMlistNotebooks_args, tokenOnly_args>(87);
    edamOracleCheck<EDAMcreateNote_args, createNote_args>(88);
}

// Since a result writes only its first set field, a later one reaches the wire only when those
// before it were left out: the second field in about 1/3 × 2/3 = 2/9 of the rounds. With 20 rounds
// it is likely, but not certain, to come up.
TEST(EDAMOracleTest, NoteStoreResultsGiveThriftsOwnBytesBothWays)
{
    using namespace edam_oracle;
    edamOracleCheck<EDAMGetSyncState_result, NoteStore_getSyncState_result>(91);
    edamOracleCheck<EDAMGetSyncChunk_result, NoteStore_getSyncChunk_result>(92);
    edamOracleCheck<EDAMGetNotebook_result, NoteStore_getNotebook_result>(93);
    edamOracleCheck<EDAMCreateNotebook_result, NoteStore_createNotebook_result>(94);
    edamOracleCheck<EDAMUpdateNotebook_result, NoteStore_updateNotebook_result>(95);
    edamOracleCheck<EDAMExpungeNotebook_result, NoteStore_expungeNotebook_result>(96);
    edamOracleCheck<EDAMEmailNote_result, NoteStore_emailNote_result>(97);
    edamOracleCheck<EDAMListTags_result, NoteStore_listTags_result>(98);
    edamOracleCheck<EDAMListTagsByNotebook_result, NoteStore_listTagsByNotebook_result>(99);
    edamOracleCheck<EDAMGetTag_result, NoteStore_getTag_result>(100);
    edamOracleCheck<EDAMCreateTag_result, NoteStore_createTag_result>(101);
    edamOracleCheck<EDAMUpdateTag_result, NoteStore_updateTag_result>(102);
    edamOracleCheck<EDAMUntagAll_result, NoteStore_untagAll_result>(103);
    edamOracleCheck<EDAMExpungeTag_result, NoteStore_expungeTag_result>(104);
    edamOracleCheck<EDAMListSearches_result, NoteStore_listSearches_result>(105);
    edamOracleCheck<EDAMGetSearch_result, NoteStore_getSearch_result>(106);
    edamOracleCheck<EDAMCreateSearch_result, NoteStore_createSearch_result>(107);
    edamOracleCheck<EDAMUpdateSearch_result, NoteStore_updateSearch_result>(108);
    edamOracleCheck<EDAMExpungeSearch_result, NoteStore_expungeSearch_result>(109);
    edamOracleCheck<EDAMFindNotes_result, NoteStore_findNotes_result>(110);
    edamOracleCheck<EDAMFindNoteCounts_result, NoteStore_findNoteCounts_result>(111);
    edamOracleCheck<EDAMGetNote_result, NoteStore_getNote_result>(112);
    edamOracleCheck<EDAMGetNoteContent_result, NoteStore_getNoteContent_result>(113);
    edamOracleCheck<EDAMGetNoteSearchText_result, NoteStore_getNoteSearchText_result>(114);
    edamOracleCheck<EDAMGetNoteTagNames_result, NoteStore_getNoteTagNames_result>(115);
    edamOracleCheck<EDAMGetDefaultNotebook_result, NoteStore_getDefaultNotebook_result>(116);
    edamOracleCheck<EDAMListNotebooks_result, NoteStore_listNotebooks_result>(117);
    edamOracleCheck<EDAMCreateNote_result, NoteStore_createNote_result>(118);
}

// Three groups with seeds of their own: records from 121, arguments from 131 and results from 161.
// AdImpressions is checked before AdParameters, which holds a list of them.
TEST(EDAMOracleTest, NoteChangeVersionResourceAdAndSharingRecordsGiveThriftsOwnBytesBothWays)
{
    using namespace edam_oracle;
    edamOracleCheck<EDAMNoteVersionId, NoteVersionId>(121);
    edamOracleCheck<EDAMAdImpressions, AdImpressions>(122);
    edamOracleCheck<EDAMAdParameters, AdParameters>(123);

    // Updating a note takes arguments of the same shape as creating one, so the struct used for
    // createNote serves again, here with other random values.
    edamOracleCheck<EDAMupdateNote_args, createNote_args>(131);
    edamOracleCheck<EDAMdeleteNote_args, tokenAndGuid_args>(132);
    edamOracleCheck<EDAMexpungeNote_args, tokenAndGuid_args>(133);
    edamOracleCheck<EDAMexpungeNotes_args, expungeNotes_args>(134);
    edamOracleCheck<EDAMexpungeInactiveNotes_args, tokenOnly_args>(135);
    edamOracleCheck<EDAMcopyNote_args, copyNote_args>(136);
    edamOracleCheck<EDAMlistNoteVersions_args, noteGuid_args>(137);
    edamOracleCheck<EDAMgetNoteVersion_args, getNoteVersion_args>(138);
    edamOracleCheck<EDAMgetResource_args, getResource_args>(139);
    edamOracleCheck<EDAMupdateResource_args, updateResource_args>(140);
    edamOracleCheck<EDAMgetResourceData_args, tokenAndGuid_args>(141);
    edamOracleCheck<EDAMgetResourceByHash_args, getResourceByHash_args>(142);
    edamOracleCheck<EDAMgetResourceRecognition_args, tokenAndGuid_args>(143);
    edamOracleCheck<EDAMgetResourceAlternateData_args, tokenAndGuid_args>(144);
    edamOracleCheck<EDAMgetResourceAttributes_args, tokenAndGuid_args>(145);
    edamOracleCheck<EDAMgetAccountSize_args, tokenOnly_args>(146);
    edamOracleCheck<EDAMgetAds_args, adParameters_args>(147);
    edamOracleCheck<EDAMgetRandomAd_args, adParameters_args>(148);
    edamOracleCheck<EDAMgetPublicNotebook_args, getPublicNotebook_args>(149);
    edamOracleCheck<EDAMcreateSharedNotebook_args, sharedNotebook_args>(150);
    edamOracleCheck<EDAMlistSharedNotebooks_args, tokenOnly_args>(151);
    edamOracleCheck<EDAMexpungeSharedNotebooks_args, expungeSharedNotebooks_args>(152);
    edamOracleCheck<EDAMcreateLinkedNotebook_args, linkedNotebook_args>(153);
    edamOracleCheck<EDAMupdateLinkedNotebook_args, linkedNotebook_args>(154);
    edamOracleCheck<EDAMlistLinkedNotebooks_args, tokenOnly_args>(155);
    edamOracleCheck<EDAMexpungeLinkedNotebook_args, expungeLinkedNotebook_args>(156);
    edamOracleCheck<EDAMauthenticateToSharedNotebook_args, authenticateToSharedNotebook_args>(157);
    edamOracleCheck<EDAMgetSharedNotebookByAuth_args, tokenOnly_args>(158);

    // A result that holds a record needs its "success" entry in edamOracleNested under this
    // result's own name. The ones without an entry draw their success from the wire type alone.
    edamOracleCheck<EDAMUpdateNote_result, NoteStore_updateNote_result>(161);
    edamOracleCheck<EDAMDeleteNote_result, NoteStore_deleteNote_result>(162);
    edamOracleCheck<EDAMExpungeNote_result, NoteStore_expungeNote_result>(163);
    edamOracleCheck<EDAMExpungeNotes_result, NoteStore_expungeNotes_result>(164);
    edamOracleCheck<EDAMExpungeInactiveNotes_result, NoteStore_expungeInactiveNotes_result>(165);
    edamOracleCheck<EDAMCopyNote_result, NoteStore_copyNote_result>(166);
    edamOracleCheck<EDAMListNoteVersions_result, NoteStore_listNoteVersions_result>(167);
    edamOracleCheck<EDAMGetNoteVersion_result, NoteStore_getNoteVersion_result>(168);
    edamOracleCheck<EDAMGetResource_result, NoteStore_getResource_result>(169);
    edamOracleCheck<EDAMUpdateResource_result, NoteStore_updateResource_result>(170);
    edamOracleCheck<EDAMGetResourceData_result, NoteStore_getResourceData_result>(171);
    edamOracleCheck<EDAMGetResourceByHash_result, NoteStore_getResourceByHash_result>(172);
    edamOracleCheck<EDAMGetResourceRecognition_result, NoteStore_getResourceRecognition_result>(173);
    edamOracleCheck<EDAMGetResourceAlternateData_result, NoteStore_getResourceAlternateData_result>(174);
    edamOracleCheck<EDAMGetResourceAttributes_result, NoteStore_getResourceAttributes_result>(175);
    edamOracleCheck<EDAMGetAccountSize_result, NoteStore_getAccountSize_result>(176);
    edamOracleCheck<EDAMGetAds_result, NoteStore_getAds_result>(177);
    edamOracleCheck<EDAMGetRandomAd_result, NoteStore_getRandomAd_result>(178);
    edamOracleCheck<EDAMGetPublicNotebook_result, NoteStore_getPublicNotebook_result>(179);
    edamOracleCheck<EDAMCreateSharedNotebook_result, NoteStore_createSharedNotebook_result>(180);
    edamOracleCheck<EDAMListSharedNotebooks_result, NoteStore_listSharedNotebooks_result>(181);
    edamOracleCheck<EDAMExpungeSharedNotebooks_result, NoteStore_expungeSharedNotebooks_result>(182);
    edamOracleCheck<EDAMCreateLinkedNotebook_result, NoteStore_createLinkedNotebook_result>(183);
    edamOracleCheck<EDAMUpdateLinkedNotebook_result, NoteStore_updateLinkedNotebook_result>(184);
    edamOracleCheck<EDAMListLinkedNotebooks_result, NoteStore_listLinkedNotebooks_result>(185);
    edamOracleCheck<EDAMExpungeLinkedNotebook_result, NoteStore_expungeLinkedNotebook_result>(186);
    edamOracleCheck<EDAMAuthenticateToSharedNotebook_result, NoteStore_authenticateToSharedNotebook_result>(187);
    edamOracleCheck<EDAMGetSharedNotebookByAuth_result, NoteStore_getSharedNotebookByAuth_result>(188);
}
