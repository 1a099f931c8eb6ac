#!/usr/bin/python3
"""A throwaway FTP/FTPS server for the tests: serves one folder to one account on 127.0.0.1.

Prints "PORT <n>" once it listens, "LOGIN <user>" for every successful login and "CMD <line>" for
every command it receives (never the password). It ends by
itself when its standard input closes (the test is gone) or after --lifetime seconds.
"""
import argparse
import logging
import os
import socket
import struct
import stat
import sys
import threading
import time
import urllib.parse

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import BufferedIteratorProducer, DTPHandler, FTPHandler
from pyftpdlib.servers import FTPServer


def parse_args():
    p = argparse.ArgumentParser()
    p.add_argument("--root", required=True)
    p.add_argument("--user", default="tester")
    p.add_argument("--password", default="secret")
    p.add_argument("--cert", help="PEM file holding the certificate and its key: explicit TLS")
    p.add_argument("--no-mlsd", action="store_true", help="refuse MLSD, as old servers do")
    p.add_argument("--listing", choices=["normal", "stall", "flood"], default="normal",
                   help="stall: never answer a listing; flood: send a 10 MB line without end")
    p.add_argument("--canned-list", help="answer LIST with these bytes instead of the folder")
    p.add_argument("--avbl", help="answer AVBL with this figure of free bytes")
    p.add_argument("--drop-after", type=int, default=-1,
                   help="drop the whole connection once a file transfer moved this many bytes")
    p.add_argument("--stall-after", type=int, default=-1,
                   help="stop moving data, silently, once a file transfer moved this many bytes")
    p.add_argument("--refuse-rename", action="store_true", help="refuse every RNTO")
    p.add_argument("--die-on", help="end the whole server, unanswered, when this command arrives (e.g. RNFR)")
    p.add_argument("--refuse-data-connection", default="",
                   help="answer this command (e.g. MLSD) as proftpd does when its data connection cannot be "
                        "built: 425, the command itself understood")
    p.add_argument("--drop-session", default="",
                   help="CMD:N[,N…]: close the session, unanswered, at the Nth arrival of CMD counted over the "
                        "server's life (pyftpdlib does so at EPSV when no port is left for a passive connection)")
    p.add_argument("--announce-size", choices=["exact", "more"],
                   help="name the file's size where a download starts, as vsftpd does (\"150 ... (4096 bytes).\");"
                        " more: one byte more than is sent, which the transfer then ends short of")
    p.add_argument("--links-as-folders", action="store_true",
                   help="as proftpd with ShowSymlinks off: report a link by what it leads to in LIST as"
                        " in MLSD, leave links that lead nowhere out of every listing, open MLSD with the"
                        " folder's cdir and pdir lines, give perm facts as proftpd reckons them, and"
                        " refuse DELE and RMD in a folder without its owner's write bit (for root too)")
    p.add_argument("--hide-facts", default="",
                   help="with --links-as-folders, facts left out of MLSD and MLST: perm, pdir (comma list)")
    p.add_argument("--foreign-pdir", action="store_true",
                   help="with --links-as-folders, pdir lines give a unique fact that no folder has, as a"
                        " server whose parent facts cannot be trusted")
    p.add_argument("--list-options", choices=["normal", "refuse", "as-name"], default="normal",
                   help="refuse: answer LIST -a with 501; as-name: take -a for a name and list nothing")
    p.add_argument("--perm", default="elradfmwMT",
                   help="the account's rights in pyftpdlib's letters (d: delete, f: rename, w: store)")
    p.add_argument("--login-folder", default="/",
                   help="the folder a login lands in, as a server that does not lock its users into"
                        " their home folder has it: PWD answers it, relative paths resolve from it,"
                        " absolute ones from the served root; percent-encoded, as its bytes may not be UTF-8")
    p.add_argument("--pwd-form", choices=["quoted", "unquoted", "unquoted-bare", "unquoted-fixed", "drive", "relative",
                                          "undoubled-quote"],
                   default="quoted",
                   help="how PWD names the folder: quoted as RFC 959 has it (a quote in it doubled);"
                        " unquoted (257 /home/u …), with nothing after it (257 /home/u), or always the login"
                        " folder wherever the session stands; with a drive (257 \"C:/home/u\" …); relative"
                        " (257 \"home/u\" …); or quoted with a quote in it left single")
    p.add_argument("--folder-perm", action="append", default=[], metavar="FOLDER=LETTERS",
                   help="the account's rights in one folder (relative to the root) and the files right in it,"
                        " as pyftpdlib's per-folder rights: e.g. dest=elrwd renames nothing there")
    p.add_argument("--fixed-top-items", action="store_true",
                   help="as proftpd with <Directory ROOT/*> denying RNFR, DELE and RMD and <Directory ROOT/*/*>"
                        " allowing them: the items right in the root cannot be renamed or deleted, what they"
                        " hold can (\"550 <path>: Operation not permitted\")")
    p.add_argument("--no-dot-names", action="store_true",
                   help="as pure-ftpd -x: refuse to create or write a name that begins with a dot (STOR, APPE,"
                        " MKD, RNTO) with \"553 Prohibited file name: <path>\"")
    p.add_argument("--blank-ends-as-underscore", action="store_true",
                   help="as pure-ftpd: a name written (STOR, MKD, RNTO) with blanks at its start or end is stored"
                        " with each of them turned into \"_\", over whatever has that name, without a word")
    p.add_argument("--refuse-store", action="append", default=[], metavar="TEXT=REPLY",
                   help="answer STOR of a name holding TEXT with REPLY (e.g. \"552 Disk quota exceeded.\"),"
                        " as a server or a proxy in front of it refuses a file for its own reasons;"
                        " may be given more than once")
    p.add_argument("--unlistable", action="append", default=[], metavar="FOLDER",
                   help="a folder (relative to the root) listed (LIST, MLSD) as vsftpd lists one it may not open"
                        " (a drop box): no lines, and \"226 Transfer done (but failed to open directory).\";"
                        " may be given more than once")
    p.add_argument("--unlistable-as", choices=["vsftpd", "proftpd", "pureftpd"], default="vsftpd",
                   help="how an --unlistable folder is refused: vsftpd (above); proftpd (MLSD refused with"
                        " \"550 Unable to handle command\", LIST answered with no lines and \"226 Transfer"
                        " complete\"); pureftpd (MLSD refused with \"550 Can't check for file existence\", LIST"
                        " answered with no lines and a 226 whose first line reads \"Sorry, we were unable to"
                        " read [.]\")")
    p.add_argument("--canned-mlsd", help="answer MLSD with these bytes instead of the folder")
    p.add_argument("--refuse-unresumed-data", action="store_true",
                   help="with --cert, as vsftpd's require_ssl_reuse and proftpd's mod_tls met by a client that"
                        " cannot resume a TLS 1.3 session after an upload: once a session has stored a file,"
                        " every later TLS 1.3 data connection is closed right after its handshake, and its"
                        " \"425 Unable to build data connection: Operation not permitted\" follows a moment later")
    p.add_argument("--cut-tls13-uploads", type=int, default=-1,
                   help="with --cert, as vsftpd meets the TLS 1.3 uploads of libcurl 7.88 now and then: the client"
                        " resets the data connection as it closes it (a session ticket lies unread in it), and"
                        " what the server had not read yet is lost: each TLS 1.3 upload keeps only its first N"
                        " bytes and ends with \"426 Failure reading network stream.\"")
    p.add_argument("--hold-cut-upload", type=int, default=-1,
                   help="with --cert, as a network cut that breaks the client's side of a data connection"
                        " alone: the first upload's data connection is reset once it moved N bytes, while the"
                        " server goes on as if it had not noticed, and holds the file as vsftpd's"
                        " lock_upload_files does until the cut session ends: a STOR of that file waits,"
                        " unanswered, as long as this server runs")
    p.add_argument("--data-cert",
                   help="with --cert, PEM file of another certificate and its key that the data connections"
                        " present, as a server whose data connections a third party answers")
    p.add_argument("--no-epsv", action="store_true", help="refuse EPSV, as servers that know only PASV do")
    p.add_argument("--ignore-quit", action="store_true",
                   help="log QUIT but never answer it nor close the session, as a server that hangs")
    p.add_argument("--reply-delay-ms", type=float, default=0.0,
                   help="answer the greeting and every command this many milliseconds late, in the order they"
                        " came, as a server some distance away does (the round trip a command costs)")
    p.add_argument("--names-as-bytes", action="store_true",
                   help="as vsftpd and proftpd: names go out in listings and replies, and are read from commands,"
                        " as the bytes they have on disk, also where those are not UTF-8 (pyftpdlib would send"
                        " \"?\" for such a byte and read a command's as U+FFFD)")
    p.add_argument("--mlsd-breaks-as-crlf", action="store_true",
                   help="as proftpd: an LF in a name goes out in MLSD as CR LF, so that the rest of the name"
                        " stands on a line of its own")
    p.add_argument("--cwd-by-inode", action="store_true",
                   help="as vsftpd: a session stays in the folder a CWD entered, not in its name: a listing of"
                        " the current folder (MLSD, LIST, NLST without a path) shows that folder also after it"
                        " was renamed aside and another made under its name")
    p.add_argument("--port", type=int, default=0, help="listen on this port (0: a free one)")
    p.add_argument("--lifetime", type=float, default=300.0)
    args = p.parse_args()
    args.login_folder = os.fsdecode(urllib.parse.unquote_to_bytes(args.login_folder))
    return args


def say(text):
    # A command's name that is not UTF-8 is told as its bytes, whatever the locale's encoding.
    sys.stdout.buffer.write((text + "\n").encode("utf8", "surrogateescape"))
    sys.stdout.flush()


def flood():
    for _ in range(160):
        yield b"x" * 65536


class LinksAsFoldersFS(AbstractedFS):
    hidden_facts = ()
    foreign_pdir = False

    # What the link leads to, never the link itself.
    def lstat(self, path):
        return os.stat(path)

    def listdir(self, path):
        return [n for n in AbstractedFS.listdir(self, path) if os.path.exists(os.path.join(path, n))]

    def _facts_line(self, path, name, kind=None, unique=None):
        target = os.stat(path)
        # proftpd reckons perm on the entry itself: a link gets a file's, whatever it leads to;
        # a folder's own write bit gives it the rights to change it, delete it and what it holds.
        own = target if kind else os.lstat(path)
        if stat.S_ISDIR(own.st_mode):
            perm = "flcdmpe" if own.st_mode & 0o200 else "fle"
        else:
            perm = "adfrw"
        kind = kind or ("dir" if stat.S_ISDIR(target.st_mode) else "file")
        line = "modify=%s;" % time.strftime("%Y%m%d%H%M%S", time.gmtime(target.st_mtime))
        if "perm" not in self.hidden_facts:
            line += "perm=%s;" % perm
        line += "size=%d;type=%s;unique=%s;" % (own.st_size, kind, unique or "%xg%x" % (target.st_dev, target.st_ino))
        return ("%s %s\r\n" % (line, name)).encode("utf8")

    def format_mlsx(self, basedir, listing, perms, facts, ignore_err=True):
        # MLSD (MLST asks with ignore_err off) opens with the folder and the one above it as the
        # system resolves "..": through a link, the parent of what it leads to.
        if ignore_err:
            yield self._facts_line(basedir, ".", "cdir")
            if "pdir" not in self.hidden_facts:
                yield self._facts_line(os.path.join(basedir, ".."), "..", "pdir",
                                       "0g0" if self.foreign_pdir else None)
        for name in listing:
            try:
                yield self._facts_line(os.path.join(basedir, name), name)
            except OSError:
                if not ignore_err:
                    raise


def make_handler(args):
    base = FTPHandler
    held = set()  # files a cut upload still holds (--hold-cut-upload)
    cuts = [0]
    cut_handlers = []  # kept, as the cut session keeps them
    if args.cert:
        from pyftpdlib.handlers import TLS_DTPHandler, TLS_FTPHandler

        class PatientTLSDTP(TLS_DTPHandler):
            data_context = None

            def secure_connection(self, ssl_context):
                if args.data_cert:
                    if PatientTLSDTP.data_context is None:
                        from OpenSSL import SSL
                        context = SSL.Context(TLS_FTPHandler.ssl_protocol)
                        context.use_certificate_chain_file(args.data_cert)
                        context.use_privatekey_file(args.data_cert)
                        PatientTLSDTP.data_context = context
                    ssl_context = PatientTLSDTP.data_context
                return TLS_DTPHandler.secure_connection(self, ssl_context)

            # pyftpdlib drops a TLS data connection that opens before the transfer command.
            def readable(self):
                return self._ssl_accepting or self._ssl_want_read or DTPHandler.readable(self)

            def handle_ssl_established(self):
                channel = self.cmd_channel
                self._tls_version = self.socket.get_protocol_version_name()
                if (args.refuse_unresumed_data and getattr(channel, "_stored", False)
                        and self.socket.get_protocol_version_name() == "TLSv1.3"):
                    # Closed without a word, as a refused handshake ends: the client learns of it
                    # by a write that fails, before the reply comes.
                    self._resp = None
                    self.socket.sock_shutdown(2)
                    self.ioloop.call_later(0.3, lambda: channel.connected and channel.respond(
                        "425 Unable to build data connection: Operation not permitted"))
                    DTPHandler.close(self)

            def handle_read_event(self):
                if getattr(self, "_held", False):
                    return
                super().handle_read_event()
                if (args.hold_cut_upload >= 0 and self.receive and cuts[0] == 0
                        and self.tot_bytes_received >= args.hold_cut_upload):
                    cuts[0] += 1
                    self._held = True
                    held.add(self.file_obj.name)
                    self.ioloop.call_later(0, self._reset)

            def _reset(self):
                # Reset from this side and forgotten: never answered, never closed, the file kept
                # open. The descriptor's number stays taken (by /dev/null), so that no later close
                # of this handler can end another connection that got the number.
                self.del_channel()
                self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                null = os.open(os.devnull, os.O_RDWR)
                os.dup2(null, self.socket.fileno())
                os.close(null)
                self._ssl_established = False
                self._closed = True
                cut_handlers.append(self)

            def close(self):
                if (args.cut_tls13_uploads >= 0 and self.receive and self.transfer_finished
                        and getattr(self, "_tls_version", "") == "TLSv1.3" and not getattr(self, "_cut", False)):
                    self._cut = True
                    self.file_obj.truncate(args.cut_tls13_uploads)
                    self.transfer_finished = False
                    self._resp = ("426 Failure reading network stream.", logging.debug)
                super().close()

        class TLSHandler(TLS_FTPHandler):
            certfile = args.cert
            tls_control_required = True
            tls_data_required = True
            dtp_handler = PatientTLSDTP

        base = TLSHandler

    class FaultyDTP(base.dtp_handler):
        # A transfer that breaks off part way, as a server that crashes or hangs would.
        def _moved(self, now=False):
            done = self.tot_bytes_sent + self.tot_bytes_received
            if args.drop_after >= 0 and done >= args.drop_after:
                if now:
                    self.cmd_channel.close()
                else:
                    self.ioloop.call_later(0, self.cmd_channel.close)
            elif args.stall_after >= 0 and done >= args.stall_after and not getattr(self, "_stalled", False):
                self._stalled = True
                self.ioloop.call_later(0, self.del_channel)

        def send(self, data):
            if getattr(self, "_stalled", False):
                return 0
            limit = max(args.drop_after, args.stall_after)
            if limit >= 0:
                data = data[:max(1, limit - self.tot_bytes_sent)]
            result = super().send(data)
            self._moved()
            return result

        def handle_read(self):
            if getattr(self, "_stalled", False):
                return
            super().handle_read()
            self._moved(now=True)

        handle_read_event = handle_read

    drop_cmd, _, drop_list = args.drop_session.partition(":")
    drop_at = {int(n) for n in drop_list.split(",") if n}
    arrivals = [0]

    delay = args.reply_delay_ms / 1000.0

    class Handler(base):
        if args.drop_after >= 0 or args.stall_after >= 0:
            dtp_handler = FaultyDTP
            use_sendfile = False

        def handle(self):
            if delay > 0:
                self.call_later(delay, lambda: base.handle(self))
            else:
                base.handle(self)

        # Each command waits its delay from its arrival, and the commands of a session are carried
        # out in the order they came, also when a client sends several without waiting.
        def found_terminator(self):
            if delay <= 0:
                return base.found_terminator(self)
            line = b"".join(self._in_buffer)
            self._in_buffer = []
            self._in_buffer_len = 0
            waiting = self.__dict__.setdefault("_waiting", [])
            waiting.append((time.monotonic() + delay, line))
            if len(waiting) == 1:
                self.call_later(delay, self._answer_waiting)

        def _answer_waiting(self):
            waiting = self._waiting
            while waiting and waiting[0][0] <= time.monotonic() + 0.0005:
                _, line = waiting.pop(0)
                if not self.connected:
                    waiting.clear()
                    return
                self._in_buffer = [line]
                self._in_buffer_len = len(line)
                base.found_terminator(self)
            if waiting:
                self.call_later(max(0.0, waiting[0][0] - time.monotonic()), self._answer_waiting)

        def on_file_received(self, file):
            self._stored = True

        def on_login(self, username):
            say("LOGIN " + username)
            self.fs.cwd = args.login_folder

        def pre_process_command(self, line, cmd, arg):
            say("CMD " + (line if cmd != "PASS" else "PASS"))
            if cmd == "QUIT" and args.ignore_quit:
                return None
            if cmd == args.die_on:
                os._exit(0)
            if drop_cmd and cmd == drop_cmd:
                arrivals[0] += 1
                if arrivals[0] in drop_at:
                    self.close()
                    return None
            if cmd == args.refuse_data_connection and self.authenticated:
                self.respond("425 Unable to build data connection: Operation not permitted")
                return None
            if cmd == "LIST" and arg.startswith("-") and self.authenticated:
                if args.list_options == "refuse":
                    self.respond("501 Options are not understood here.")
                    return None
                if args.list_options == "as-name":
                    self.push_dtp_data(b"", cmd="LIST")
                    return None
            return base.pre_process_command(self, line, cmd, arg)

        def ftp_RETR(self, file):
            if args.announce_size and os.path.isfile(file):
                self._announce = os.path.getsize(file) + (1 if args.announce_size == "more" else 0)
            return base.ftp_RETR(self, file)

        def respond(self, resp, *rest, **named):
            announce = getattr(self, "_announce", None)
            if announce is not None and resp[:4] in ("125 ", "150 "):
                self._announce = None
                resp = "%s (%d bytes)." % (resp.rstrip("."), announce)
            if resp.startswith("226") and getattr(self, "_unopened", False):
                self._unopened = False
                if args.unlistable_as == "pureftpd":
                    resp = "226-Sorry, we were unable to read [.]\r\n226-Options: -a -l \r\n226 0 matches total"
                elif args.unlistable_as == "vsftpd":
                    resp = "226 Transfer done (but failed to open directory)."
            return base.respond(self, resp, *rest, **named)

        def _removal_refused(self, path):
            folder = os.path.dirname(path)
            if args.links_as_folders and not os.lstat(folder).st_mode & 0o200:
                self.respond("550 %s: Permission denied" % self.fs.fs2ftp(path))
                return True
            return False

        def _fixed(self, path):
            if args.fixed_top_items and os.path.dirname(path.rstrip("/")) == self.fs.root.rstrip("/"):
                self.respond("550 %s: Operation not permitted" % self.fs.fs2ftp(path))
                return True
            return False

        def _dot_name_refused(self, path):
            if args.no_dot_names and os.path.basename(path.rstrip("/")).startswith("."):
                self.respond("553 Prohibited file name: %s" % self.fs.fs2ftp(path))
                return True
            return False

        def _as_stored(self, path):
            if not args.blank_ends_as_underscore:
                return path
            folder, name = os.path.split(path)
            core = name.strip(" ")
            lead = len(name) - len(name.lstrip(" "))
            trail = len(name) - len(name.rstrip(" ")) if core else 0
            return os.path.join(folder, "_" * lead + core + "_" * trail)

        def ftp_DELE(self, path):
            if not self._removal_refused(path) and not self._fixed(path):
                done = base.ftp_DELE(self, path)
                # The hold is on the file, which is gone from its name: a new one is free.
                if not os.path.lexists(path):
                    held.discard(path)
                return done

        def ftp_RMD(self, path):
            if not self._removal_refused(path) and not self._fixed(path):
                return base.ftp_RMD(self, path)

        def ftp_RNFR(self, path):
            if not self._fixed(path):
                return base.ftp_RNFR(self, path)

        def ftp_RNTO(self, path):
            if args.refuse_rename:
                self.respond("553 Renaming is refused here.")
                return
            if self._dot_name_refused(path):
                return
            return base.ftp_RNTO(self, self._as_stored(path))

        def ftp_STOR(self, file, mode="w"):
            if file in held:
                return  # waits on the cut session's hold
            for rule in args.refuse_store:
                text, _, reply = rule.partition("=")
                if text in os.path.basename(file):
                    self.respond(reply)
                    return
            if not self._dot_name_refused(file):
                return base.ftp_STOR(self, self._as_stored(file), mode)

        def ftp_MKD(self, path):
            if not self._dot_name_refused(path):
                return base.ftp_MKD(self, self._as_stored(path))

        def _listing(self, path, command, original):
            unlistable = {os.path.realpath(os.path.join(args.root, f)) for f in args.unlistable}
            if os.path.realpath(path) in unlistable:
                if command == "MLSD" and args.unlistable_as != "vsftpd":
                    self.respond("550 Unable to handle command" if args.unlistable_as == "proftpd"
                                 else "550 Can't check for file existence")
                    return None
                self._unopened = True
                self.push_dtp_data(b"", cmd=command)
                return path
            if args.canned_mlsd and command == "MLSD":
                with open(args.canned_mlsd, "rb") as f:
                    self.push_dtp_data(f.read(), cmd=command)
                return path
            if args.listing == "stall":
                return None
            if args.listing == "flood":
                self.push_dtp_data(BufferedIteratorProducer(flood()), isproducer=True, cmd=command)
                return path
            if args.canned_list and command == "LIST":
                with open(args.canned_list, "rb") as f:
                    self.push_dtp_data(f.read(), cmd=command)
                return path
            return original(self, path)

        def ftp_CWD(self, path):
            entered = base.ftp_CWD(self, path)
            if args.cwd_by_inode and entered is not None:
                self._leave_folder()
                self._folder_fd = os.open(path, os.O_RDONLY | os.O_DIRECTORY)
            return entered

        def _leave_folder(self):
            fd = self.__dict__.pop("_folder_fd", None)
            if fd is not None:
                os.close(fd)

        def close(self):
            self._leave_folder()
            return base.close(self)

        # The folder the session entered, by its open descriptor, where the command names the
        # current folder (as it does without a path).
        def _entered(self, path):
            fd = getattr(self, "_folder_fd", None)
            if fd is not None and path == self.fs.ftp2fs(self.fs.cwd):
                return "/proc/self/fd/%d" % fd
            return path

        def ftp_LIST(self, path):
            return self._listing(self._entered(path), "LIST", base.ftp_LIST)

        def ftp_MLSD(self, path):
            return self._listing(self._entered(path), "MLSD", base.ftp_MLSD)

        def ftp_NLST(self, path):
            return base.ftp_NLST(self, self._entered(path))

        def ftp_PWD(self, line):
            cwd = self.fs.cwd
            if args.pwd_form == "quoted":
                return base.ftp_PWD(self, line)
            if args.pwd_form == "unquoted-bare":
                return self.respond("257 %s" % cwd)
            named = {"unquoted": cwd, "unquoted-fixed": args.login_folder, "drive": '"C:%s"' % cwd,
                     "relative": '"%s"' % cwd.lstrip("/"), "undoubled-quote": '"%s"' % cwd}[args.pwd_form]
            self.respond("257 %s is the current directory." % named)

        def ftp_AVBL(self, path):
            self.respond("213 " + args.avbl)

    if args.no_mlsd or args.canned_list:
        Handler.proto_cmds = {k: v for k, v in base.proto_cmds.items() if k != "MLSD"}
    if args.no_epsv:
        Handler.proto_cmds = {k: v for k, v in Handler.proto_cmds.items() if k != "EPSV"}
    if args.avbl:
        Handler.proto_cmds = dict(Handler.proto_cmds)
        Handler.proto_cmds["AVBL"] = dict(perm=None, auth=True, arg=None, help="Syntax: AVBL [<SP> path]")
    if args.names_as_bytes:
        # Python reads names from the disk with each byte that is not UTF-8 as a lone surrogate:
        # the same handler on the wire sends and takes them back as those bytes.
        import asynchat  # loaded by pyftpdlib already
        Handler.unicode_errors = "surrogateescape"
        Handler.push = lambda self, s: asynchat.async_chat.push(self, s.encode("utf8", "surrogateescape"))
    Handler.banner = "quorin test server ready"
    if args.links_as_folders:
        Handler.abstracted_fs = LinksAsFoldersFS
        LinksAsFoldersFS.hidden_facts = tuple(f for f in args.hide_facts.split(",") if f)
        LinksAsFoldersFS.foreign_pdir = args.foreign_pdir
    if args.mlsd_breaks_as_crlf:
        class BreaksAsCRLF(Handler.abstracted_fs):
            def format_mlsx(self, *pos, **kw):
                for line in super().format_mlsx(*pos, **kw):
                    yield line[:-2].replace(b"\n", b"\r\n") + line[-2:]
        Handler.abstracted_fs = BreaksAsCRLF
    return Handler


def main():
    args = parse_args()
    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.root, perm=args.perm)
    for rule in args.folder_perm:
        folder, letters = rule.split("=", 1)
        authorizer.override_perm(args.user, os.path.join(args.root, folder), letters)
    handler = make_handler(args)
    handler.authorizer = authorizer
    handler.passive_ports = None
    server = FTPServer(("127.0.0.1", args.port), handler)
    server.max_cons = 64

    def leave_when_orphaned():
        sys.stdin.read()
        os._exit(0)

    threading.Thread(target=leave_when_orphaned, daemon=True).start()
    threading.Timer(args.lifetime, lambda: os._exit(0)).start()
    say("PORT %d" % server.socket.getsockname()[1])
    server.serve_forever(handle_exit=False)


if __name__ == "__main__":
    main()
