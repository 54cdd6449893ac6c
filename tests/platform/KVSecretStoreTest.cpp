// The secret stores: what each answers for a secret never stored, stored twice or replaced, since
// the note service's sign-in decides between adding and replacing by these statuses.
#include "KVSecretStore.h"

#include <gtest/gtest.h>

namespace {

TEST(KVSecretStoreTest, TheMemoryStoreAddsOnceReplacesOnlyWhatExistsAndKeepsAccountsApart)
{
    KVMemorySecretStore store;
    EXPECT_EQ(store.find("Evernote", "Evernote").status, KVSecretStore::kNotFound);
    EXPECT_EQ(store.replace("Evernote", "Evernote", "x"), KVSecretStore::kNotFound);
    EXPECT_EQ(store.add("Evernote", "Evernote", "first"), 0);
    EXPECT_EQ(store.add("Evernote", "Evernote", "second"), KVSecretStore::kDuplicate);
    EXPECT_EQ(store.find("Evernote", "Evernote").secret, QByteArray("first"));
    EXPECT_EQ(store.replace("Evernote", "Evernote", QByteArray("\xc3\xa9t\xc3\xa9")), 0);
    const KVSecretStore::Lookup found = store.find("Evernote", "Evernote");
    EXPECT_EQ(found.status, 0);
    EXPECT_EQ(found.secret, QByteArray("\xc3\xa9t\xc3\xa9"));
    // Service and account are two keys, not one joined text.
    EXPECT_EQ(store.find("Ever", "noteEvernote").status, KVSecretStore::kNotFound);
    EXPECT_EQ(store.find("Evernote", "other").status, KVSecretStore::kNotFound);
    EXPECT_EQ(store.writes(), 2);
}

TEST(KVSecretStoreTest, TheStoreWithoutAKeyringKeepsNothingAndSaysSo)
{
    KVNoSecretStore store;
    EXPECT_EQ(store.add("Evernote", "Evernote", "secret"), KVSecretStore::kNotAvailable);
    EXPECT_EQ(store.replace("Evernote", "Evernote", "secret"), KVSecretStore::kNotAvailable);
    const KVSecretStore::Lookup found = store.find("Evernote", "Evernote");
    EXPECT_EQ(found.status, KVSecretStore::kNotFound);
    EXPECT_TRUE(found.secret.isEmpty());
    EXPECT_NE(KVSecretStore::standard(), nullptr);
}

} // namespace
