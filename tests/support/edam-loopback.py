#!/usr/bin/python3
# A note service on the loopback interface for the tests: an HTTP server on 127.0.0.1 at a port
# the system picks, serving the user store at "/edam/user" through the code Thrift generates for
# Python from tests/Evernote/edam.thrift (at build time, into the folder given as the argument).
#
#   /usr/bin/python3 edam-loopback.py GENERATED_DIR
#
# Prints the port on its first line, then one JSON line per request it gets (method, path, HTTP
# version, headers in order, body length), written before the reply is sent. Ends when its
# standard input closes, so a test that dies takes it along.
#
# The store: checkVersion accepts the client "Folivo" at version 1.15 or later; authenticate
# signs in "alice" with the password "secret" (the token "S=s7:U=2a:E=1", the user 42 on shard
# "s7"), refuses another password with EDAMUserException(2, "password"), answers the user
# "nobody" with an empty result and the user "closed" with an exception reply.
import json
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

sys.path.insert(0, sys.argv[1])

from thrift.Thrift import TApplicationException  # noqa: E402
from thrift.protocol import TBinaryProtocol  # noqa: E402
from thrift.transport import TTransport  # noqa: E402

from edam import UserStore  # noqa: E402
from edam.ttypes import (AuthenticationResult, EDAMNotFoundException, EDAMUserException,  # noqa: E402
                         PublicUserInfo, User)


class NameDecodingProtocol(TBinaryProtocol.TBinaryProtocol):
    # python3-thrift 0.17 reads the name of a message without the strict header as bytes, and its
    # processor then finds no method of that name: the name is text.
    def readMessageBegin(self):
        name, kind, sequence_id = super().readMessageBegin()
        if isinstance(name, bytes):
            name = name.decode("utf-8")
        return name, kind, sequence_id


class Store:
    TOKEN = "S=s7:U=2a:E=1"

    def checkVersion(self, clientName, edamVersionMajor, edamVersionMinor):
        return clientName == "Folivo" and edamVersionMajor == 1 and edamVersionMinor >= 15

    def authenticate(self, username, password, consumerKey, consumerSecret):
        if username == "nobody":
            return None
        if username == "closed":
            raise TApplicationException(TApplicationException.INTERNAL_ERROR, "the store is closed")
        if username != "alice" or password != "secret":
            raise EDAMUserException(errorCode=2, parameter="password")
        return AuthenticationResult(currentTime=1700000000000, authenticationToken=self.TOKEN,
                                    expiration=1700003600000,
                                    user=User(id=42, username=username, shardId="s7"))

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


ROUTES = {"/edam/user": UserStore.Processor(Store())}
PRINT_LOCK = threading.Lock()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):
        pass

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        record = {"method": self.command, "path": self.path, "version": self.request_version,
                  "headers": [[name, value] for name, value in self.headers.items()], "length": len(body)}
        with PRINT_LOCK:
            print(json.dumps(record), flush=True)
        processor = ROUTES.get(self.path)
        if processor is None:
            self.send_error(404)
            return
        out = TTransport.TMemoryBuffer()
        processor.process(NameDecodingProtocol(TTransport.TMemoryBuffer(body)), NameDecodingProtocol(out))
        reply = out.getvalue()
        self.send_response(200)
        self.send_header("Content-Type", "application/x-thrift")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)


def main():
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    print(server.server_address[1], flush=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    sys.stdin.read()
    server.shutdown()


if __name__ == "__main__":
    main()
