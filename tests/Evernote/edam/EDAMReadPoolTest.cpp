// The pool that holds what a read makes: every value read survives the values cut from the same
// blocks, whatever thread drops it, and every block goes back once its values are gone, also
// after a read that failed half way. Texts read together share their storage the same way, and
// each still changes alone.
#include "EDAMNoteStoreTypes.h"
#include "EDAMReadPool.h"
#include "EDAMTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

using edam_detail::edamPoolBlocksHeld;

namespace {

// A chunk of `notes` notes, each with a title, a hash, two tags and attributes; note 7 also holds
// a resource whose body is too long for the pool, so both kinds of byte value are read.
QByteArray edamPoolTestChunk(int notes)
{
    auto list = std::make_shared<QList<std::shared_ptr<EDAMNote>>>();
    for (int i = 0; i < notes; ++i) {
        auto note = std::make_shared<EDAMNote>();
        note->setGuid(QStringLiteral("guid-%1").arg(i));
        note->setTitle(QStringLiteral("Title %1").arg(i));
        note->setContentHash(QByteArray(16, char(i)));
        note->setTagGuids(std::make_shared<QList<QString>>(QList<QString>{QStringLiteral("t%1").arg(i), QStringLiteral("u")}));
        auto attributes = std::make_shared<EDAMNoteAttributes>();
        attributes->setSourceApplication(QStringLiteral("app %1").arg(i));
        note->setAttributes(attributes);
        if (i == 7) {
            auto data = std::make_shared<EDAMData>();
            data->setBody(QByteArray(5000, 'b'));
            auto resource = std::make_shared<EDAMResource>();
            resource->setData(data);
            note->setResources(std::make_shared<QList<std::shared_ptr<EDAMResource>>>(QList{resource}));
        }
        list->append(note);
    }
    EDAMSyncChunk chunk;
    chunk.setNotes(list);
    return EDAMBytesOf(chunk);
}

void edamPoolTestExpectNote(const EDAMNote &note, int i)
{
    EXPECT_EQ(note.title(), QStringLiteral("Title %1").arg(i));
    ASSERT_TRUE(note.contentHash());
    EXPECT_EQ(note.contentHash()->toByteArray(), QByteArray(16, char(i)));
    ASSERT_TRUE(note.tagGuids());
    EXPECT_EQ(*note.tagGuids(), (QList<QString>{QStringLiteral("t%1").arg(i), QStringLiteral("u")}));
    ASSERT_TRUE(note.attributes());
    EXPECT_EQ(note.attributes()->sourceApplication(), QStringLiteral("app %1").arg(i));
}

// The blocks held when nothing read is alive: at most this thread's current one.
std::size_t edamPoolTestIdle(std::size_t before) { return std::max<std::size_t>(before, 1); }

} // namespace

TEST(EDAMReadPoolTest, AValueKeptOutlivesItsNeighboursAndTheBlocksGoBackWithTheLastValue)
{
    const QByteArray bytes = edamPoolTestChunk(2000);
    const std::size_t before = edamPoolBlocksHeld();
    std::shared_ptr<EDAMNote> kept, keptWithBody;
    {
        EDAMSyncChunk chunk;
        EDAMReadFromBytes(chunk, bytes);
        ASSERT_TRUE(chunk.notes());
        ASSERT_EQ(chunk.notes()->size(), 2000);
        EXPECT_GT(edamPoolBlocksHeld(), before + 8) << "a chunk this size spreads over many blocks";
        kept = chunk.notes()->at(1000);
        keptWithBody = chunk.notes()->at(7);
    }
    // The chunk and every other note are gone; the two kept notes hold their own blocks at most.
    EXPECT_LE(edamPoolBlocksHeld(), edamPoolTestIdle(before) + 4);
    edamPoolTestExpectNote(*kept, 1000);
    edamPoolTestExpectNote(*keptWithBody, 7);
    ASSERT_TRUE(keptWithBody->resources());
    EXPECT_EQ(keptWithBody->resources()->at(0)->data()->body()->toByteArray(), QByteArray(5000, 'b'));
    // A value copied out of a kept note keeps its block after the note goes.
    const std::optional<EDAMBytes> hash = kept->contentHash();
    kept.reset();
    keptWithBody.reset();
    EXPECT_EQ(hash->toByteArray(), QByteArray(16, char(1000)));
    EXPECT_LE(edamPoolBlocksHeld(), edamPoolTestIdle(before) + 1);
}

TEST(EDAMReadPoolTest, WhatOneThreadReadAnotherDropsAndAFailedReadLeavesNoBlockBehind)
{
    const QByteArray bytes = edamPoolTestChunk(300);
    const std::size_t before = edamPoolBlocksHeld();
    EDAMSyncChunk chunk;
    std::thread reader([&] { EDAMReadFromBytes(chunk, bytes); });
    reader.join();
    // The reader's thread has ended: the blocks still held are those its values use.
    EXPECT_GT(edamPoolBlocksHeld(), before);
    ASSERT_TRUE(chunk.notes());
    edamPoolTestExpectNote(*chunk.notes()->at(299), 299);
    chunk.unsetNotes();
    EXPECT_EQ(edamPoolBlocksHeld(), before);

    // Cut off inside the last note: the read throws, and the notes read before it go with the
    // list that never reached the record.
    EDAMSyncChunk failed;
    EXPECT_ANY_THROW(EDAMReadFromBytes(failed, bytes.left(bytes.size() - 20)));
    EXPECT_FALSE(failed.notesIsSet());
    EXPECT_LE(edamPoolBlocksHeld(), edamPoolTestIdle(before));
}

namespace {

bool edamPoolTestTerminated(const QString &text) { return text.utf16()[text.size()] == 0; }

} // namespace

TEST(EDAMReadPoolTest, TextsReadTogetherChangeAloneAndAreEachTerminated)
{
    // Texts of every way of decoding: shared ASCII, non-ASCII, too long to share, and empty.
    const QString plain = QStringLiteral("guid-0");
    const QString accented = QString::fromUtf8("Gr\xc3\xbc\xc3\x9f\x65 \xe2\x82\xac");
    const QString longText(300, QLatin1Char('x'));
    EDAMNote written;
    written.setGuid(plain);
    written.setTitle(accented);
    written.setContent(longText);
    written.setNotebookGuid(QString());
    written.setTagGuids(std::make_shared<QList<QString>>(QList<QString>{QStringLiteral("a"), accented, QStringLiteral("b")}));
    EDAMNote read;
    EDAMReadFromBytes(read, EDAMBytesOf(written));
    EXPECT_EQ(read.guid(), plain);
    EXPECT_EQ(read.title(), accented);
    EXPECT_EQ(read.content(), longText);
    EXPECT_EQ(read.notebookGuid(), QString());
    ASSERT_TRUE(read.tagGuids());
    EXPECT_EQ(*read.tagGuids(), (QList<QString>{QStringLiteral("a"), accented, QStringLiteral("b")}));
    for (const QString &text : {*read.guid(), *read.title(), *read.content(), read.tagGuids()->at(0), read.tagGuids()->at(2)})
        EXPECT_TRUE(edamPoolTestTerminated(text)) << text.toStdString();

    // Neighbours in one buffer: growing one copies it and leaves the other as read.
    const QByteArray bytes = edamPoolTestChunk(3000);
    QString early, neighbour, alone;
    {
        EDAMSyncChunk chunk;
        EDAMReadFromBytes(chunk, bytes);
        ASSERT_TRUE(chunk.notes());
        early = *chunk.notes()->at(0)->title();
        neighbour = *chunk.notes()->at(0)->guid();
        alone = *chunk.notes()->at(1000)->guid();
        for (int i : {0, 1, 1500, 2999})
            EXPECT_TRUE(edamPoolTestTerminated(*chunk.notes()->at(i)->title())) << i;
    }
    early.append(QStringLiteral(" and more"));
    EXPECT_EQ(early, QStringLiteral("Title 0 and more"));
    EXPECT_EQ(neighbour, QStringLiteral("guid-0"));
    EXPECT_TRUE(edamPoolTestTerminated(neighbour));

    // A text whose neighbours are all gone grows where it stands, and what is read next never
    // writes over it.
    alone.append(QStringLiteral(" grown"));
    EDAMSyncChunk again;
    EDAMReadFromBytes(again, bytes);
    EXPECT_EQ(alone, QStringLiteral("guid-1000 grown"));
    EXPECT_TRUE(edamPoolTestTerminated(alone));
    ASSERT_TRUE(again.notes());
    EXPECT_EQ(*again.notes()->at(1000)->guid(), QStringLiteral("guid-1000"));
}
