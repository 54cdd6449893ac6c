// The note service's data records: users with their attributes and accounting, notes with their
// attributes and attached resources (each resource's bytes in a Data record), notebooks with their
// publishing settings, tags, saved searches, advertisements, shared and linked notebooks.
//
// Each follows the pattern of EDAMRecord.h. The field lists below are the wire contract: ids,
// wire types and names as the service declares them, ascending by id; gaps are ids the service
// no longer uses and are skipped when read. Enumerations are carried as their numbers.
#pragma once

#include "EDAMRecord.h"

// Each record here is built in two steps: a field-list macro takes another macro F and applies it
// once per row to the id, the wire kind, the lower-case name and the capitalised name, then
// EDAM_RECORD is handed that list by name. The rows are expanded only where F is supplied, so one
// list can produce several pieces of code that agree on ids and order. Rows are separated by
// nothing but the line continuation, so every row except the last needs its backslash. A kind with
// a comma outside parentheses would be split into two macro arguments; the list kinds used below
// take a single template argument and avoid this.
#define EDAM_DATA_FIELDS(F)                                                                                   \
    F(1, edam_detail::EDAMBinary, bodyHash, BodyHash)                                                         \
    F(2, edam_detail::EDAMI32, size, Size)                                                                    \
    F(3, edam_detail::EDAMBinary, body, Body)
// This record has to stand before EDAMResource, which names it as the struct kind of three
// separate fields: data (id 3), recognition (id 9) and alternateData (id 13). The same rule orders
// the whole file, inner records first: EDAMNote carries a list of EDAMResource at id 13, so a
// note's attached bytes are reached through note, resource, then this record's body at id 3. A
// change to this field list therefore alters what is carried in all three resource fields and in
// every note that holds resources. The size is a 32-bit field of its own, beside the body and not
// derived from it in this list.
EDAM_RECORD(EDAMData, "Data", false, EDAM_DATA_FIELDS)

#define EDAM_USER_ATTRIBUTES_FIELDS(F)                                                                        \
    F(1, edam_detail::EDAMText, defaultLocationName, DefaultLocationName)                                     \
    F(2, edam_detail::EDAMDouble, defaultLatitude, DefaultLatitude)                                           \
    F(3, edam_detail::EDAMDouble, defaultLongitude, DefaultLongitude)                                         \
    F(4, edam_detail::EDAMBool, preactivation, Preactivation)                                                 \
    F(5, edam_detail::EDAMListKind<edam_detail::EDAMTextElement>, viewedPromotions, ViewedPromotions)                \
    F(6, edam_detail::EDAMText, incomingEmailAddress, IncomingEmailAddress)                                   \
    F(7, edam_detail::EDAMListKind<edam_detail::EDAMTextElement>, recentMailedAddresses, RecentMailedAddresses)      \
    F(9, edam_detail::EDAMText, comments, Comments)                                                           \
    F(11, edam_detail::EDAMI64, dateAgreedToTermsOfService, DateAgreedToTermsOfService)                       \
    F(12, edam_detail::EDAMI32, maxReferrals, MaxReferrals)                                                   \
    F(13, edam_detail::EDAMI32, referralCount, ReferralCount)                                                 \
    F(14, edam_detail::EDAMText, refererCode, RefererCode)                                                    \
    F(15, edam_detail::EDAMI64, sentEmailDate, SentEmailDate)                                                 \
    F(16, edam_detail::EDAMI32, sentEmailCount, SentEmailCount)                                               \
    F(17, edam_detail::EDAMI32, dailyEmailLimit, DailyEmailLimit)                                             \
    F(18, edam_detail::EDAMI64, emailOptOutDate, EmailOptOutDate)                                             \
    F(19, edam_detail::EDAMI64, partnerEmailOptInDate, PartnerEmailOptInDate)                                 \
    F(20, edam_detail::EDAMText, preferredLanguage, PreferredLanguage)                                        \
    F(21, edam_detail::EDAMText, preferredCountry, PreferredCountry)                                          \
    F(22, edam_detail::EDAMBool, clipFullPage, ClipFullPage)                                                  \
    F(23, edam_detail::EDAMText, twitterUserName, TwitterUserName)                                            \
    F(24, edam_detail::EDAMText, twitterId, TwitterId)                                                        \
    F(25, edam_detail::EDAMText, groupName, GroupName)                                                        \
    F(26, edam_detail::EDAMText, recognitionLanguage, RecognitionLanguage)                                    \
    F(27, edam_detail::EDAMI64, customerProfileId, CustomerProfileId)                                         \
    F(28, edam_detail::EDAMText, referralProof, ReferralProof)
EDAM_RECORD(EDAMUserAttributes, "UserAttributes", false, EDAM_USER_ATTRIBUTES_FIELDS)

#define EDAM_ACCOUNTING_FIELDS(F)                                                                             \
    F(1, edam_detail::EDAMI64, uploadLimit, UploadLimit)                                                      \
    F(2, edam_detail::EDAMI64, uploadLimitEnd, UploadLimitEnd)                                                \
    F(3, edam_detail::EDAMI64, uploadLimitNextMonth, UploadLimitNextMonth)                                    \
    F(4, edam_detail::EDAMEnum, premiumServiceStatus, PremiumServiceStatus)                                   \
    F(5, edam_detail::EDAMText, premiumOrderNumber, PremiumOrderNumber)                                       \
    F(6, edam_detail::EDAMText, premiumCommerceService, PremiumCommerceService)                               \
    F(7, edam_detail::EDAMI64, premiumServiceStart, PremiumServiceStart)                                      \
    F(8, edam_detail::EDAMText, premiumServiceSKU, PremiumServiceSKU)                                         \
    F(9, edam_detail::EDAMI64, lastSuccessfulCharge, LastSuccessfulCharge)                                    \
    F(10, edam_detail::EDAMI64, lastFailedCharge, LastFailedCharge)                                           \
    F(11, edam_detail::EDAMText, lastFailedChargeReason, LastFailedChargeReason)                              \
    F(12, edam_detail::EDAMI64, nextPaymentDue, NextPaymentDue)                                               \
    F(13, edam_detail::EDAMI64, premiumLockUntil, PremiumLockUntil)                                           \
    F(14, edam_detail::EDAMI64, updated, Updated)                                                             \
    F(16, edam_detail::EDAMText, premiumSubscriptionNumber, PremiumSubscriptionNumber)                        \
    F(17, edam_detail::EDAMI64, lastRequestedCharge, LastRequestedCharge)
EDAM_RECORD(EDAMAccounting, "Accounting", false, EDAM_ACCOUNTING_FIELDS)

#define EDAM_USER_FIELDS(F)                                                                                   \
    F(1, edam_detail::EDAMI32, id, Id)                                                                        \
    F(2, edam_detail::EDAMText, username, Username)                                                           \
    F(3, edam_detail::EDAMText, email, Email)                                                                 \
    F(4, edam_detail::EDAMText, name, Name)                                                                   \
    F(6, edam_detail::EDAMText, timezone, Timezone)                                                           \
    F(7, edam_detail::EDAMEnum, privilege, Privilege)                                                         \
    F(9, edam_detail::EDAMI64, created, Created)                                                              \
    F(10, edam_detail::EDAMI64, updated, Updated)                                                             \
    F(11, edam_detail::EDAMI64, deleted, Deleted)                                                             \
    F(13, edam_detail::EDAMBool, active, Active)                                                              \
    F(14, edam_detail::EDAMText, shardId, ShardId)                                                            \
    F(15, edam_detail::EDAMStruct<EDAMUserAttributes>, attributes, Attributes)                                \
    F(16, edam_detail::EDAMStruct<EDAMAccounting>, accounting, Accounting)
EDAM_RECORD(EDAMUser, "User", false, EDAM_USER_FIELDS)

#define EDAM_TAG_FIELDS(F)                                                                                    \
    F(1, edam_detail::EDAMText, guid, Guid)                                                                   \
    F(2, edam_detail::EDAMText, name, Name)                                                                   \
    F(3, edam_detail::EDAMText, parentGuid, ParentGuid)                                                       \
    F(4, edam_detail::EDAMI32, updateSequenceNum, UpdateSequenceNum)
EDAM_RECORD(EDAMTag, "Tag", false, EDAM_TAG_FIELDS)

#define EDAM_RESOURCE_ATTRIBUTES_FIELDS(F)                                                                    \
    F(1, edam_detail::EDAMText, sourceURL, SourceURL)                                                         \
    F(2, edam_detail::EDAMI64, timestamp, Timestamp)                                                          \
    F(3, edam_detail::EDAMDouble, latitude, Latitude)                                                         \
    F(4, edam_detail::EDAMDouble, longitude, Longitude)                                                       \
    F(5, edam_detail::EDAMDouble, altitude, Altitude)                                                         \
    F(6, edam_detail::EDAMText, cameraMake, CameraMake)                                                       \
    F(7, edam_detail::EDAMText, cameraModel, CameraModel)                                                     \
    F(8, edam_detail::EDAMBool, clientWillIndex, ClientWillIndex)                                             \
    F(9, edam_detail::EDAMText, recoType, RecoType)                                                           \
    F(10, edam_detail::EDAMText, fileName, FileName)                                                          \
    F(11, edam_detail::EDAMBool, attachment, Attachment)
EDAM_RECORD(EDAMResourceAttributes, "ResourceAttributes", false, EDAM_RESOURCE_ATTRIBUTES_FIELDS)

#define EDAM_RESOURCE_FIELDS(F)                                                                               \
    F(1, edam_detail::EDAMText, guid, Guid)                                                                   \
    F(2, edam_detail::EDAMText, noteGuid, NoteGuid)                                                           \
    F(3, edam_detail::EDAMStruct<EDAMData>, data, Data)                                                       \
    F(4, edam_detail::EDAMText, mime, Mime)                                                                   \
    F(5, edam_detail::EDAMI16, width, Width)                                                                  \
    F(6, edam_detail::EDAMI16, height, Height)                                                                \
    F(7, edam_detail::EDAMI16, duration, Duration)                                                            \
    F(8, edam_detail::EDAMBool, active, Active)                                                               \
    F(9, edam_detail::EDAMStruct<EDAMData>, recognition, Recognition)                                         \
    F(11, edam_detail::EDAMStruct<EDAMResourceAttributes>, attributes, Attributes)                            \
    F(12, edam_detail::EDAMI32, updateSequenceNum, UpdateSequenceNum)                                         \
    F(13, edam_detail::EDAMStruct<EDAMData>, alternateData, AlternateData)
EDAM_RECORD(EDAMResource, "Resource", false, EDAM_RESOURCE_FIELDS)

#define EDAM_NOTE_ATTRIBUTES_FIELDS(F)                                                                        \
    F(1, edam_detail::EDAMI64, subjectDate, SubjectDate)                                                      \
    F(10, edam_detail::EDAMDouble, latitude, Latitude)                                                        \
    F(11, edam_detail::EDAMDouble, longitude, Longitude)                                                      \
    F(12, edam_detail::EDAMDouble, altitude, Altitude)                                                        \
    F(13, edam_detail::EDAMText, author, Author)                                                              \
    F(14, edam_detail::EDAMText, source, Source)                                                              \
    F(15, edam_detail::EDAMText, sourceURL, SourceURL)                                                        \
    F(16, edam_detail::EDAMText, sourceApplication, SourceApplication)
EDAM_RECORD(EDAMNoteAttributes, "NoteAttributes", false, EDAM_NOTE_ATTRIBUTES_FIELDS)

#define EDAM_NOTE_FIELDS(F)                                                                                   \
    F(1, edam_detail::EDAMText, guid, Guid)                                                                   \
    F(2, edam_detail::EDAMText, title, Title)                                                                 \
    F(3, edam_detail::EDAMText, content, Content)                                                             \
    F(4, edam_detail::EDAMBinary, contentHash, ContentHash)                                                   \
    F(5, edam_detail::EDAMI32, contentLength, ContentLength)                                                  \
    F(6, edam_detail::EDAMI64, created, Created)                                                              \
    F(7, edam_detail::EDAMI64, updated, Updated)                                                              \
    F(8, edam_detail::EDAMI64, deleted, Deleted)                                                              \
    F(9, edam_detail::EDAMBool, active, Active)                                                               \
    F(10, edam_detail::EDAMI32, updateSequenceNum, UpdateSequenceNum)                                         \
    F(11, edam_detail::EDAMText, notebookGuid, NotebookGuid)                                                  \
    F(12, edam_detail::EDAMListKind<edam_detail::EDAMTextElement>, tagGuids, TagGuids)                               \
    F(13, edam_detail::EDAMListKind<edam_detail::EDAMStruct<EDAMResource>>, resources, Resources)             \
    F(14, edam_detail::EDAMStruct<EDAMNoteAttributes>, attributes, Attributes)                                \
    F(15, edam_detail::EDAMListKind<edam_detail::EDAMTextElement>, tagNames, TagNames)
EDAM_RECORD(EDAMNote, "Note", false, EDAM_NOTE_FIELDS)

#define EDAM_PUBLISHING_FIELDS(F)                                                                             \
    F(1, edam_detail::EDAMText, uri, Uri)                                                                     \
    F(2, edam_detail::EDAMEnum, order, Order)                                                                 \
    F(3, edam_detail::EDAMBool, ascending, Ascending)                                                         \
    F(4, edam_detail::EDAMText, publicDescription, PublicDescription)
EDAM_RECORD(EDAMPublishing, "Publishing", false, EDAM_PUBLISHING_FIELDS)

#define EDAM_NOTEBOOK_FIELDS(F)                                                                               \
    F(1, edam_detail::EDAMText, guid, Guid)                                                                   \
    F(2, edam_detail::EDAMText, name, Name)                                                                   \
    F(5, edam_detail::EDAMI32, updateSequenceNum, UpdateSequenceNum)                                          \
    F(6, edam_detail::EDAMBool, defaultNotebook, DefaultNotebook)                                             \
    F(7, edam_detail::EDAMI64, serviceCreated, ServiceCreated)                                                \
    F(8, edam_detail::EDAMI64, serviceUpdated, ServiceUpdated)                                                \
    F(10, edam_detail::EDAMStruct<EDAMPublishing>, publishing, Publishing)                                    \
    F(11, edam_detail::EDAMBool, published, Published)
EDAM_RECORD(EDAMNotebook, "Notebook", false, EDAM_NOTEBOOK_FIELDS)

#define EDAM_SAVED_SEARCH_FIELDS(F)                                                                           \
    F(1, edam_detail::EDAMText, guid, Guid)                                                                   \
    F(2, edam_detail::EDAMText, name, Name)                                                                   \
    F(3, edam_detail::EDAMText, query, Query)                                                                 \
    F(4, edam_detail::EDAMEnum, format, Format)                                                               \
    F(5, edam_detail::EDAMI32, updateSequenceNum, UpdateSequenceNum)
EDAM_RECORD(EDAMSavedSearch, "SavedSearch", false, EDAM_SAVED_SEARCH_FIELDS)

#define EDAM_AD_FIELDS(F)                                                                                     \
    F(1, edam_detail::EDAMI32, id, Id)                                                                        \
    F(2, edam_detail::EDAMI16, width, Width)                                                                  \
    F(3, edam_detail::EDAMI16, height, Height)                                                                \
    F(4, edam_detail::EDAMText, advertiserName, AdvertiserName)                                               \
    F(5, edam_detail::EDAMText, imageUrl, ImageUrl)                                                           \
    F(6, edam_detail::EDAMText, destinationUrl, DestinationUrl)                                               \
    F(7, edam_detail::EDAMI16, displaySeconds, DisplaySeconds)                                                \
    F(8, edam_detail::EDAMDouble, score, Score)                                                               \
    F(9, edam_detail::EDAMBinary, image, Image)                                                               \
    F(10, edam_detail::EDAMText, imageMime, ImageMime)                                                        \
    F(11, edam_detail::EDAMText, html, Html)                                                                  \
    F(12, edam_detail::EDAMDouble, displayFrequency, DisplayFrequency)
EDAM_RECORD(EDAMAd, "Ad", false, EDAM_AD_FIELDS)

#define EDAM_SHARED_NOTEBOOK_FIELDS(F)                                                                        \
    F(1, edam_detail::EDAMI64, id, Id)                                                                        \
    F(2, edam_detail::EDAMI32, userId, UserId)                                                                \
    F(3, edam_detail::EDAMText, notebookGuid, NotebookGuid)                                                   \
    F(4, edam_detail::EDAMText, email, Email)                                                                 \
    F(5, edam_detail::EDAMBool, notebookModifiable, NotebookModifiable)                                       \
    F(6, edam_detail::EDAMBool, requireLogin, RequireLogin)                                                   \
    F(7, edam_detail::EDAMI64, serviceCreated, ServiceCreated)                                                \
    F(8, edam_detail::EDAMText, shareKey, ShareKey)                                                           \
    F(9, edam_detail::EDAMText, username, Username)
EDAM_RECORD(EDAMSharedNotebook, "SharedNotebook", false, EDAM_SHARED_NOTEBOOK_FIELDS)

#define EDAM_LINKED_NOTEBOOK_FIELDS(F)                                                                        \
    F(1, edam_detail::EDAMI64, id, Id)                                                                        \
    F(2, edam_detail::EDAMText, shareName, ShareName)                                                         \
    F(3, edam_detail::EDAMText, username, Username)                                                           \
    F(4, edam_detail::EDAMText, shardId, ShardId)                                                             \
    F(5, edam_detail::EDAMText, shareKey, ShareKey)                                                           \
    F(6, edam_detail::EDAMText, uri, Uri)
EDAM_RECORD(EDAMLinkedNotebook, "LinkedNotebook", false, EDAM_LINKED_NOTEBOOK_FIELDS)
