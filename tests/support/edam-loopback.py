#!/usr/bin/python3
# A note service on the loopback interface for the tests: an HTTP server on 127.0.0.1 at a port
# the system picks, serving the user store at "/edam/user" and the note store at
# "/edam/note/<shard>" through the code Thrift generates for Python from
# tests/Evernote/edam.thrift (at build time, into the folder given as the argument).
#
#   /usr/bin/python3 edam-loopback.py GENERATED_DIR [STORE_DIR]
#
# Prints the port on its first line, then one JSON line per request it gets (method, path, HTTP
# version, headers in order, body length), written before the reply is sent. Ends when its
# standard input closes, so a test that dies takes it along.
#
# With STORE_DIR, every call it serves is kept there: one JSON line per call in calls.jsonl
# (path, operation, token, and for a note its title, notebook, file name, MIME type and content,
# and the file its body went to), written before the reply; each note's resource body as
# note-N.bin beside it.
#
# The user store: checkVersion accepts the client "Folivo" at version 1.15 or later, except
# below a path starting "/refuse-version", which refuses every version; authenticate signs in
# "alice" with the password "secret" (the token "S=s7:U=2a:E=1", the user 42 on shard "s7"),
# refuses another password with EDAMUserException(2, "password"), answers the user "nobody"
# with an empty result and the user "closed" with an exception reply. The users "slow" (shard
# "slow"), "nodefault" (shard "nd") and "odd" (shard "a/b?c", which travels percent-encoded)
# sign in with the password "secret" too, as do "sloth" (shard "sloth": every note-store call is
# answered only after 2 s, and it has no default notebook, as "nodefault") and "lapsing" (shard
# "lapse": its token is refused by every note-store call with EDAMUserException(9,
# "authenticationToken"), an expired sign-in). Scripted sign-in failures, whatever the password:
# "busy" EDAMSystemException(19, rateLimitDuration 30), "barred" EDAMUserException(3,
# "User.active").
#
# Replies that are not the call's: below a path starting "/reply-name-NAME", "/reply-seqid-N" or
# "/reply-type-N" every reply carries that name, sequence id or message type instead of its own.
#
# The note store accepts only the tokens it gave. Its default notebook is "nb-default" (the user
# "nodefault" has none: a system failure); its notebooks "Inbox" (nb-default) and "Work"
# (nb-work), and for the export's list also "Zeta" (nb-zeta). createNote stores the note and answers it with a guid, unless its title asks for a
# scripted failure:
#   "user-error N PARAM"  EDAMUserException(N, PARAM)      "system-error"  EDAMSystemException
#   "not-found"           EDAMNotFoundException            "no-result"     an empty result
#   "garbage"             bytes that are no Thrift reply   "http-500"      HTTP status 500
#   "close"               the connection closed without a reply
# The note store's other operations answer from a small canned account (the two notebooks, the
# tags "tag-a" "Alpha" and "tag-b" "Beta", the saved search "search-1" "Recent", the notes
# "note-1" "First" and "note-2" "Second"); an unknown guid is EDAMNotFoundException(TYPE.guid,
# GUID). Their answers show the arguments they got: getSyncChunk's chunkHighUSN is afterUSN +
# maxEntries and it holds no notes when fullSyncOnly; findNotes answers the run from offset of at
# most maxNotes notes and the filter's words as searchedWords; findNoteCounts counts the trash only
# withTrash; getNote holds the content only withContent. The account also holds the resource
# "res-1" of note-1 (body "resource body", its MD5 as the hash), the versions 5 and 9 of note-1
# (note-2 has none), the shared notebook 301 (its share key "share-key-1" authenticates to the
# token "S=s7:U=2a:E=1:share", which the store accepts) and the linked notebook 501; the public
# notebook of user 42 is at the URI "alice-public". A missing list or record argument is
# EDAMUserException(2, its name). Resources and note versions hold only the parts their flags ask for;
# expungeNotes and expungeSharedNotebooks answer 100 plus the count of what they were given;
# getAds answers one ad per impression given, named after the client's language, with HTML only
# when supportHtml; getRandomAd the ad named by the client property "ad". The tokens
# "raise-user", "raise-system" and "raise-notfound" make any of them raise EDAMUserException(5,
# "scripted"), EDAMSystemException(3, "scripted") or EDAMNotFoundException("scripted", "k");
# getPublicNotebook, which takes no token, takes them as its URI.
# On shard "slow" the request body is read slowly (64 KiB every 50 ms), so an upload can be
# watched and cancelled.
import hashlib
import json
import os
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

sys.path.insert(0, sys.argv[1])
STORE_DIR = sys.argv[2] if len(sys.argv) > 2 else None

from thrift.Thrift import TApplicationException  # noqa: E402
from thrift.protocol import TBinaryProtocol  # noqa: E402
from thrift.transport import TTransport  # noqa: E402

from edam import NoteStore, UserStore  # noqa: E402
from edam.ttypes import (Ad, AuthenticationResult, Data, EDAMNotFoundException,  # noqa: E402
                         EDAMSystemException, EDAMUserException, LinkedNotebook, Note, NoteCollectionCounts,
                         Notebook, NoteList, NoteVersionId, PublicUserInfo, Publishing, Resource,
                         ResourceAttributes, SavedSearch, SharedNotebook, SyncChunk, SyncState, Tag, User)


class NameDecodingProtocol(TBinaryProtocol.TBinaryProtocol):
    # python3-thrift 0.17 reads the name of a message without the strict header as bytes, and its
    # processor then finds no method of that name: the name is text.
    def readMessageBegin(self):
        name, kind, sequence_id = super().readMessageBegin()
        if isinstance(name, bytes):
            name = name.decode("utf-8")
        return name, kind, sequence_id


def text(value):
    return value.decode("utf-8", "replace") if isinstance(value, bytes) else value


LOG_LOCK = threading.Lock()
NOTE_COUNT = [0]
SHARDS = {"alice": "s7", "slow": "slow", "nodefault": "nd", "odd": "a/b?c", "sloth": "sloth", "lapsing": "lapse"}
SIGN_IN_FAILURES = {
    "busy": lambda: EDAMSystemException(errorCode=19, message="too many calls", rateLimitDuration=30),
    "barred": lambda: EDAMUserException(errorCode=3, parameter="User.active"),
}
TOKENS = {}


def log_call(path, operation, token=None, **fields):
    if not STORE_DIR:
        return
    record = {"path": path, "operation": operation, "token": text(token)}
    record.update(fields)
    with LOG_LOCK:
        with open(os.path.join(STORE_DIR, "calls.jsonl"), "a", encoding="utf-8") as log:
            log.write(json.dumps(record) + "\n")


class Reply(TTransport.TTransportException):
    # A scripted answer that is no Thrift reply: an HTTP status, raw bytes or a closed connection.
    # A transport failure, which the generated processor passes on instead of answering it.
    def __init__(self, status=200, body=b"", close=False):
        super().__init__(message="scripted reply")
        self.status, self.body, self.close = status, body, close


class Store:
    TOKEN = "S=s7:U=2a:E=1"

    def __init__(self, path):
        self.path = path

    def checkVersion(self, clientName, edamVersionMajor, edamVersionMinor):
        log_call(self.path, "checkVersion", clientName=text(clientName), major=edamVersionMajor, minor=edamVersionMinor)
        if self.path.startswith("/refuse-version"):
            return False
        return text(clientName) == "Folivo" and edamVersionMajor == 1 and edamVersionMinor >= 15

    def authenticate(self, username, password, consumerKey, consumerSecret):
        username, password = text(username), text(password)
        log_call(self.path, "authenticate", username=username, consumerKey=text(consumerKey))
        if username == "nobody":
            return None
        if username == "closed":
            raise TApplicationException(TApplicationException.INTERNAL_ERROR, "the store is closed")
        if username in SIGN_IN_FAILURES:
            raise SIGN_IN_FAILURES[username]()
        if username not in SHARDS or password != "secret":
            raise EDAMUserException(errorCode=2, parameter="password")
        shard = SHARDS[username]
        token = self.TOKEN if username == "alice" else "S=%s:U=%s:E=1" % (shard, username)
        TOKENS[token] = username
        return AuthenticationResult(currentTime=1700000000000, authenticationToken=token,
                                    expiration=1700003600000,
                                    user=User(id=42, username=username, shardId=shard))

    def refreshAuthentication(self, authenticationToken):
        if authenticationToken != self.TOKEN:
            raise EDAMUserException(errorCode=9, parameter="authenticationToken")
        return AuthenticationResult(authenticationToken=self.TOKEN)

    def getUser(self, authenticationToken):
        if authenticationToken != self.TOKEN:
            raise EDAMUserException(errorCode=9, parameter="authenticationToken")
        return User(id=42, username="alice", shardId="s7")

    def getPublicUserInfo(self, username):
        if username != "alice":
            raise EDAMNotFoundException(identifier="username", key=username)
        return PublicUserInfo(userId=42, shardId="s7", username=username)


SCRIPTED_FAILURES = {
    "raise-user": lambda: EDAMUserException(errorCode=5, parameter="scripted"),
    "raise-system": lambda: EDAMSystemException(errorCode=3, message="scripted"),
    "raise-notfound": lambda: EDAMNotFoundException(identifier="scripted", key="k"),
}


def raise_scripted(word):
    failure = SCRIPTED_FAILURES.get(text(word))
    if failure is not None:
        raise failure()


def canned(method):
    # A canned operation: logged, a scripted failure raised for its token, else the token checked.
    def run(self, authenticationToken, *arguments):
        log_call(self.path, method.__name__, authenticationToken)
        raise_scripted(authenticationToken)
        self.user_of(authenticationToken)
        return method(self, *arguments)
    run.__name__ = method.__name__
    return run


def find(records, kind, guid):
    for record in records:
        if record.guid == text(guid):
            return record
    raise EDAMNotFoundException(identifier="%s.guid" % kind, key=text(guid))


NOTEBOOKS = [Notebook(guid="nb-default", name="Inbox"), Notebook(guid="nb-work", name="Work")]
TAGS = [Tag(guid="tag-a", name="Alpha", updateSequenceNum=3), Tag(guid="tag-b", name="Beta", parentGuid="tag-a")]
SEARCHES = [SavedSearch(guid="search-1", name="Recent", query="created:day-1", format=1)]
NOTES = [Note(guid="note-1", title="First", content="<en-note>one</en-note>", notebookGuid="nb-default",
              tagGuids=["tag-a"]),
         Note(guid="note-2", title="Second", content="<en-note>two</en-note>", notebookGuid="nb-work")]
RESOURCE_BODY = b"resource body"
RESOURCES = [Resource(guid="res-1", noteGuid="note-1", mime="application/pdf", updateSequenceNum=7,
                      data=Data(bodyHash=hashlib.md5(RESOURCE_BODY).digest(), size=len(RESOURCE_BODY), body=RESOURCE_BODY),
                      recognition=Data(body=b"<recoIndex/>"), alternateData=Data(body=b"alternate"),
                      attributes=ResourceAttributes(fileName="scan.pdf", attachment=True))]
VERSIONS = {"note-1": [NoteVersionId(updateSequenceNum=5, updated=1690000000000, serviceUpdated=1690000001000),
                       NoteVersionId(updateSequenceNum=9, updated=1695000000000)],
            "note-2": []}
SHARE_TOKEN = "S=s7:U=2a:E=1:share"
SHARED = [SharedNotebook(id=301, userId=42, notebookGuid="nb-work", email="bob@example.org", notebookModifiable=False,
                         shareKey="share-key-1", username="alice")]
LINKED = [LinkedNotebook(id=501, shareName="Team", username="bob", shardId="s9", shareKey="share-key-9")]
PUBLIC = Notebook(guid="nb-public", name="Published", published=True,
                  publishing=Publishing(uri="alice-public", order=1, ascending=True))


def find_id(records, kind, identifier):
    for record in records:
        if record.id == identifier:
            return record
    raise EDAMNotFoundException(identifier="%s.id" % kind, key=str(identifier))


def resource_parts(resource, withData, withRecognition, withAttributes, withAlternateData):
    return Resource(guid=resource.guid, noteGuid=resource.noteGuid, mime=resource.mime,
                    updateSequenceNum=resource.updateSequenceNum, data=resource.data if withData else None,
                    recognition=resource.recognition if withRecognition else None,
                    attributes=resource.attributes if withAttributes else None,
                    alternateData=resource.alternateData if withAlternateData else None)


def required(value, parameter):
    if value is None:
        raise EDAMUserException(errorCode=2, parameter=parameter)
    return value


class CannedNotes:
    # The note store's operations beyond the export's, over the canned account above.
    @canned
    def getSyncState(self):
        return SyncState(currentTime=1700000000000, fullSyncBefore=1600000000000, updateCount=12, uploaded=2048)

    @canned
    def getSyncChunk(self, afterUSN, maxEntries, fullSyncOnly):
        return SyncChunk(currentTime=1700000000000, chunkHighUSN=afterUSN + maxEntries, updateCount=12,
                         notes=[] if fullSyncOnly else [Note(guid="note-1", title="First")],
                         notebooks=NOTEBOOKS, tags=TAGS, searches=SEARCHES, expungedNotes=["note-0"])

    @canned
    def getNotebook(self, guid):
        return find(NOTEBOOKS, "Notebook", guid)

    @canned
    def createNotebook(self, notebook):
        return Notebook(guid="nb-new", name=notebook.name if notebook else None)

    @canned
    def updateNotebook(self, notebook):
        find(NOTEBOOKS, "Notebook", notebook.guid if notebook else None)
        return 13

    @canned
    def expungeNotebook(self, guid):
        find(NOTEBOOKS, "Notebook", guid)
        return 14

    @canned
    def emailNote(self, parameters):
        if parameters is None or not parameters.toAddresses:
            raise EDAMUserException(errorCode=2, parameter="NoteEmailParameters.toAddresses")
        find(NOTES, "Note", parameters.guid)

    @canned
    def listTags(self):
        return TAGS

    @canned
    def listTagsByNotebook(self, notebookGuid):
        find(NOTEBOOKS, "Notebook", notebookGuid)
        return TAGS[:1]

    @canned
    def getTag(self, guid):
        return find(TAGS, "Tag", guid)

    @canned
    def createTag(self, tag):
        return Tag(guid="tag-new", name=tag.name if tag else None, updateSequenceNum=20)

    @canned
    def updateTag(self, tag):
        find(TAGS, "Tag", tag.guid if tag else None)
        return 15

    @canned
    def untagAll(self, guid):
        find(TAGS, "Tag", guid)

    @canned
    def expungeTag(self, guid):
        find(TAGS, "Tag", guid)
        return 16

    @canned
    def listSearches(self):
        return SEARCHES

    @canned
    def getSearch(self, guid):
        return find(SEARCHES, "SavedSearch", guid)

    @canned
    def createSearch(self, search):
        return SavedSearch(guid="search-new", name=search.name if search else None,
                           query=search.query if search else None)

    @canned
    def updateSearch(self, search):
        find(SEARCHES, "SavedSearch", search.guid if search else None)
        return 17

    @canned
    def expungeSearch(self, guid):
        find(SEARCHES, "SavedSearch", guid)
        return 18

    @canned
    def findNotes(self, filter, offset, maxNotes):
        words = [text(filter.words)] if filter is not None and filter.words is not None else None
        return NoteList(startIndex=offset, totalNotes=len(NOTES), notes=NOTES[offset:offset + maxNotes],
                        searchedWords=words)

    @canned
    def findNoteCounts(self, filter, withTrash):
        return NoteCollectionCounts(notebookCounts={"nb-work": 1, "nb-default": 1}, tagCounts={"tag-a": 1},
                                    trashCount=3 if withTrash else None)

    @canned
    def getNote(self, guid, withContent, withResourcesData, withResourcesRecognition, withResourcesAlternateData):
        note = find(NOTES, "Note", guid)
        return Note(guid=note.guid, title=note.title, content=note.content if withContent else None,
                    notebookGuid=note.notebookGuid, tagGuids=note.tagGuids)

    @canned
    def getNoteContent(self, guid):
        return find(NOTES, "Note", guid).content

    @canned
    def getNoteSearchText(self, guid):
        return find(NOTES, "Note", guid).title + " " + text(guid)

    @canned
    def getNoteTagNames(self, guid):
        note = find(NOTES, "Note", guid)
        return [tag.name for tag in TAGS if tag.guid in (note.tagGuids or [])]


class CannedChanges:
    # The operations that change notes, read their versions and resources, size the account, serve
    # ads, and share and link notebooks, over the same account.
    @canned
    def updateNote(self, note):
        found = find(NOTES, "Note", note.guid if note else None)
        return Note(guid=found.guid, title=note.title, notebookGuid=found.notebookGuid, updateSequenceNum=31)

    @canned
    def deleteNote(self, guid):
        find(NOTES, "Note", guid)
        return 32

    @canned
    def expungeNote(self, guid):
        find(NOTES, "Note", guid)
        return 33

    @canned
    def expungeNotes(self, noteGuids):
        for guid in required(noteGuids, "noteGuids"):
            find(NOTES, "Note", guid)
        return 100 + len(noteGuids)

    @canned
    def expungeInactiveNotes(self):
        return 34

    @canned
    def copyNote(self, noteGuid, toNotebookGuid):
        note = find(NOTES, "Note", noteGuid)
        find(NOTEBOOKS, "Notebook", toNotebookGuid)
        return Note(guid="note-copy", title=note.title, notebookGuid=toNotebookGuid)

    @canned
    def listNoteVersions(self, noteGuid):
        return VERSIONS[find(NOTES, "Note", noteGuid).guid]

    @canned
    def getNoteVersion(self, noteGuid, updateSequenceNum, withResourcesData, withResourcesRecognition,
                       withResourcesAlternateData):
        note = find(NOTES, "Note", noteGuid)
        if updateSequenceNum not in [version.updateSequenceNum for version in VERSIONS[note.guid]]:
            raise EDAMNotFoundException(identifier="Note.updateSequenceNum", key=str(updateSequenceNum))
        resources = [resource_parts(resource, withResourcesData, withResourcesRecognition, False,
                                    withResourcesAlternateData)
                     for resource in RESOURCES if resource.noteGuid == note.guid]
        return Note(guid=note.guid, title=note.title, updateSequenceNum=updateSequenceNum, resources=resources)

    @canned
    def getResource(self, guid, withData, withRecognition, withAttributes, withAlternateData):
        return resource_parts(find(RESOURCES, "Resource", guid), withData, withRecognition, withAttributes,
                              withAlternateData)

    @canned
    def updateResource(self, resource):
        find(RESOURCES, "Resource", resource.guid if resource else None)
        return 35

    @canned
    def getResourceData(self, guid):
        return find(RESOURCES, "Resource", guid).data.body

    @canned
    def getResourceByHash(self, noteGuid, contentHash, withData, withRecognition, withAlternateData):
        find(NOTES, "Note", noteGuid)
        for resource in RESOURCES:
            if resource.noteGuid == text(noteGuid) and resource.data.bodyHash == contentHash:
                return resource_parts(resource, withData, withRecognition, True, withAlternateData)
        raise EDAMNotFoundException(identifier="Resource.data.bodyHash",
                                    key=contentHash.hex() if contentHash is not None else None)

    @canned
    def getResourceRecognition(self, guid):
        return find(RESOURCES, "Resource", guid).recognition.body

    @canned
    def getResourceAlternateData(self, guid):
        return find(RESOURCES, "Resource", guid).alternateData.body

    @canned
    def getResourceAttributes(self, guid):
        return find(RESOURCES, "Resource", guid).attributes

    @canned
    def getAccountSize(self):
        return 5000000000

    @canned
    def getAds(self, adParameters):
        parameters = required(adParameters, "adParameters")
        return [Ad(id=impression.adId, advertiserName=parameters.clientLanguage,
                   html="<b>ad</b>" if parameters.supportHtml else None)
                for impression in parameters.impressions or []]

    @canned
    def getRandomAd(self, adParameters):
        properties = required(adParameters, "adParameters").clientProperties or {}
        return Ad(id=7, advertiserName=properties.get("ad"))

    def getPublicNotebook(self, userId, publicUri):
        log_call(self.path, "getPublicNotebook", userId=userId, publicUri=text(publicUri))
        raise_scripted(publicUri)
        if userId == 42 and text(publicUri) == PUBLIC.publishing.uri:
            return PUBLIC
        raise EDAMNotFoundException(identifier="Publishing.uri", key=text(publicUri))

    @canned
    def createSharedNotebook(self, sharedNotebook):
        shared = required(sharedNotebook, "sharedNotebook")
        find(NOTEBOOKS, "Notebook", shared.notebookGuid)
        return SharedNotebook(id=302, userId=42, notebookGuid=shared.notebookGuid, email=shared.email,
                              notebookModifiable=shared.notebookModifiable, shareKey="share-key-2")

    @canned
    def listSharedNotebooks(self):
        return SHARED

    @canned
    def expungeSharedNotebooks(self, sharedNotebookIds):
        for identifier in required(sharedNotebookIds, "sharedNotebookIds"):
            find_id(SHARED, "SharedNotebook", identifier)
        return 100 + len(sharedNotebookIds)

    @canned
    def createLinkedNotebook(self, linkedNotebook):
        linked = required(linkedNotebook, "linkedNotebook")
        return LinkedNotebook(id=502, shareName=linked.shareName, username=linked.username, shardId="s9",
                              shareKey=linked.shareKey, uri=linked.uri)

    @canned
    def updateLinkedNotebook(self, linkedNotebook):
        found = find_id(LINKED, "LinkedNotebook", required(linkedNotebook, "linkedNotebook").id)
        return LinkedNotebook(id=found.id, shareName=linkedNotebook.shareName, username=found.username,
                              shardId=found.shardId, shareKey=found.shareKey)

    @canned
    def listLinkedNotebooks(self):
        return LINKED

    @canned
    def expungeLinkedNotebook(self, linkedNotebookId):
        find_id(LINKED, "LinkedNotebook", linkedNotebookId)
        return 36

    def authenticateToSharedNotebook(self, shareKey, authenticationToken):
        # The token comes second here; a share may be opened without one.
        log_call(self.path, "authenticateToSharedNotebook", authenticationToken, shareKey=text(shareKey))
        raise_scripted(authenticationToken)
        if authenticationToken is not None:
            self.user_of(authenticationToken)
        if text(shareKey) != SHARED[0].shareKey:
            raise EDAMNotFoundException(identifier="SharedNotebook.shareKey", key=text(shareKey))
        return AuthenticationResult(currentTime=1700000000000, authenticationToken=SHARE_TOKEN,
                                    expiration=1700003600000)

    @canned
    def getSharedNotebookByAuth(self):
        return SHARED[0]


class Notes(CannedNotes, CannedChanges):
    def __init__(self, path):
        self.path = path

    def user_of(self, token):
        token = text(token)
        if token not in TOKENS and token not in (Store.TOKEN, SHARE_TOKEN):
            raise EDAMUserException(errorCode=9, parameter="authenticationToken")
        user = TOKENS.get(token, "alice")
        if user == "lapsing":
            raise EDAMUserException(errorCode=9, parameter="authenticationToken")
        return user

    def getDefaultNotebook(self, authenticationToken):
        log_call(self.path, "getDefaultNotebook", authenticationToken)
        if self.user_of(authenticationToken) in ("nodefault", "sloth"):
            raise EDAMSystemException(errorCode=1, message="no default notebook")
        return Notebook(guid="nb-default", name="Inbox", defaultNotebook=True)

    def listNotebooks(self, authenticationToken):
        log_call(self.path, "listNotebooks", authenticationToken)
        self.user_of(authenticationToken)
        return [Notebook(guid="nb-default", name="Inbox"), Notebook(guid="nb-work", name="Work"),
                Notebook(guid="nb-zeta", name="Zeta")]

    def createNote(self, authenticationToken, note):
        title = text(note.title) if note.title is not None else None
        fields = {"title": title, "notebook": text(note.notebookGuid), "content": text(note.content),
                  "sourceApplication": text(note.attributes.sourceApplication) if note.attributes else None,
                  "resources": len(note.resources or [])}
        resource = (note.resources or [None])[0]
        if resource is not None:
            fields["mime"] = text(resource.mime)
            fields["fileName"] = text(resource.attributes.fileName) if resource.attributes else None
            data = resource.data
            if data is not None and data.body is not None:
                with LOG_LOCK:
                    NOTE_COUNT[0] += 1
                    name = "note-%d.bin" % NOTE_COUNT[0]
                if STORE_DIR:
                    with open(os.path.join(STORE_DIR, name), "wb") as body:
                        body.write(data.body)
                fields["body"] = name
                fields["bodyHash"] = data.bodyHash.hex() if data.bodyHash is not None else None
                fields["sizeSet"] = data.size is not None
        log_call(self.path, "createNote", authenticationToken, **fields)
        self.user_of(authenticationToken)
        words = (title or "").split(" ")
        if words[0] == "user-error":
            raise EDAMUserException(errorCode=int(words[1]), parameter=words[2] if len(words) > 2 else None)
        if title == "system-error":
            raise EDAMSystemException(errorCode=3, message="the shard is read-only")
        if title == "not-found":
            raise EDAMNotFoundException(identifier="Note.notebookGuid", key=note.notebookGuid)
        if title == "no-result":
            return None
        if title == "garbage":
            raise Reply(body=b"\x00\x00\x00\x05<html>this is no reply</html>")
        if title == "http-500":
            raise Reply(status=500, body=b"internal error")
        if title == "close":
            raise Reply(close=True)
        return Note(guid="note-%d" % NOTE_COUNT[0], title=note.title, notebookGuid=note.notebookGuid)


PRINT_LOCK = threading.Lock()


class ScriptedHeader(NameDecodingProtocol):
    # Writes every message header with the name, sequence id or type the path scripts.
    def __init__(self, transport, script):
        super().__init__(transport)
        self.script = script

    def writeMessageBegin(self, name, kind, sequence_id):
        what, _, value = self.script.partition("-")
        if what == "name":
            name = value
        elif what == "seqid":
            sequence_id = int(value)
        elif what == "type":
            kind = int(value)
        super().writeMessageBegin(name, kind, sequence_id)


def header_script(path):
    # "/reply-name-authenticate/edam/user" gives "name-authenticate".
    if not path.startswith("/reply-") or path.find("/edam/") < 0:
        return None
    return path[len("/reply-"):path.find("/edam/")]


class ScriptedProcessor:
    # Lets a scripted Reply leave the processor, which would otherwise answer it as an internal
    # error.
    def __init__(self, processor):
        self.processor = processor
        self.reply = None

    def process(self, iprot, oprot):
        name, kind, sequence_id = iprot.readMessageBegin()
        handler = self.processor._processMap.get(name)
        if handler is None:
            iprot.skip(TBinaryProtocol.TType.STRUCT)
            iprot.readMessageEnd()
            failure = TApplicationException(TApplicationException.UNKNOWN_METHOD, "Unknown function %s" % name)
            oprot.writeMessageBegin(name, TBinaryProtocol.TMessageType.EXCEPTION, sequence_id)
            failure.write(oprot)
            oprot.writeMessageEnd()
            return
        try:
            handler(self.processor, sequence_id, iprot, oprot)
        except Reply as reply:
            self.reply = reply


def route(path):
    # An optional prefix before "/edam/" chooses a scripted service; the rest is the endpoint.
    at = path.find("/edam/")
    if at < 0:
        return None
    endpoint = path[at:]
    if endpoint == "/edam/user":
        return UserStore.Processor(Store(path))
    if endpoint.startswith("/edam/note/") and len(endpoint) > len("/edam/note/"):
        return NoteStore.Processor(Notes(path))
    return None


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):
        pass

    def read_body(self, length):
        if "/edam/note/slow" not in self.path:
            return self.rfile.read(length)
        chunks = []
        while length > 0:
            chunk = self.rfile.read(min(length, 65536))
            if not chunk:
                break
            chunks.append(chunk)
            length -= len(chunk)
            time.sleep(0.05)
        return b"".join(chunks)

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.read_body(length)
        record = {"method": self.command, "path": self.path, "version": self.request_version,
                  "headers": [[name, value] for name, value in self.headers.items()], "length": len(body)}
        with PRINT_LOCK:
            print(json.dumps(record), flush=True)
        processor = route(self.path)
        if processor is None:
            self.send_error(404)
            return
        if "/edam/note/sloth" in self.path:
            time.sleep(2)
        scripted = ScriptedProcessor(processor)
        out = TTransport.TMemoryBuffer()
        script = header_script(self.path)
        writer = ScriptedHeader(out, script) if script else NameDecodingProtocol(out)
        scripted.process(NameDecodingProtocol(TTransport.TMemoryBuffer(body)), writer)
        if scripted.reply is not None and scripted.reply.close:
            self.close_connection = True
            self.connection.shutdown(2)
            return
        status, reply = (scripted.reply.status, scripted.reply.body) if scripted.reply else (200, out.getvalue())
        try:
            self.send_response(status)
            self.send_header("Content-Type", "application/x-thrift")
            self.send_header("Content-Length", str(len(reply)))
            self.end_headers()
            self.wfile.write(reply)
        except (BrokenPipeError, ConnectionResetError):
            # The caller gave up waiting (its user cancelled): nobody is left to answer.
            self.close_connection = True


def main():
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    print(server.server_address[1], flush=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    sys.stdin.read()
    server.shutdown()


if __name__ == "__main__":
    main()
