#!/usr/bin/python3
# A folder shown through FUSE as a case-insensitive file system shows it: names keep the case
# they were made with, but a name finds any item whose name differs from it only in case, as on
# FAT, exFAT or a case-folded ext4 folder. Everything else (modes, owners, times) passes through.
#   casefold_fs.py <folder> <mount point>   (runs in the foreground until unmounted)
import errno
import os
import sys

from fusepy import FUSE, FuseOSError, Operations


class CaseFolding(Operations):
    def __init__(self, root):
        self.root = root

    def _real(self, path):
        # Each name of the path as the folder holding it lists it, where one folds into it.
        real = self.root
        for name in [n for n in path.split('/') if n]:
            candidate = os.path.join(real, name)
            if not os.path.lexists(candidate) and os.path.isdir(real):
                folded = name.casefold()
                for listed in os.listdir(real):
                    if listed.casefold() == folded:
                        candidate = os.path.join(real, listed)
                        break
            real = candidate
        return real

    def _new(self, path):
        # A name to be made: refused while any item folds into it.
        real = self._real(path)
        if os.path.lexists(real):
            raise FuseOSError(errno.EEXIST)
        return real

    def getattr(self, path, fh=None):
        st = os.lstat(self._real(path))
        return {key: getattr(st, key) for key in ('st_mode', 'st_nlink', 'st_uid', 'st_gid', 'st_size', 'st_atime',
                                                  'st_mtime', 'st_ctime', 'st_ino')}

    def readdir(self, path, fh):
        return ['.', '..'] + os.listdir(self._real(path))

    def readlink(self, path):
        return os.readlink(self._real(path))

    def mkdir(self, path, mode):
        os.mkdir(self._new(path), mode)

    def rmdir(self, path):
        os.rmdir(self._real(path))

    def unlink(self, path):
        os.unlink(self._real(path))

    def symlink(self, target, source):
        os.symlink(source, self._new(target))

    def link(self, target, source):
        os.link(self._real(source), self._new(target))

    def rename(self, old, new):
        real = self._real(new)
        # One item under a name of another case: the new case is kept.
        if os.path.lexists(real) and os.path.basename(real) != os.path.basename(new):
            same = os.path.samefile(self._real(old), real)
            if not same:
                os.unlink(real) if not os.path.isdir(real) else os.rmdir(real)
            real = os.path.join(os.path.dirname(real), os.path.basename(new))
        os.rename(self._real(old), real)

    def chmod(self, path, mode):
        os.chmod(self._real(path), mode)

    def chown(self, path, uid, gid):
        os.chown(self._real(path), uid, gid, follow_symlinks=False)

    def utimens(self, path, times=None):
        os.utime(self._real(path), times=times, follow_symlinks=False)

    def truncate(self, path, length, fh=None):
        os.truncate(self._real(path), length)

    def create(self, path, mode, fi=None):
        return os.open(self._new(path), os.O_WRONLY | os.O_CREAT | os.O_EXCL, mode)

    def open(self, path, flags):
        return os.open(self._real(path), flags)

    def read(self, path, size, offset, fh):
        return os.pread(fh, size, offset)

    def write(self, path, data, offset, fh):
        return os.pwrite(fh, data, offset)

    def flush(self, path, fh):
        return 0

    def release(self, path, fh):
        os.close(fh)

    def fsync(self, path, datasync, fh):
        os.fsync(fh)

    def statfs(self, path):
        st = os.statvfs(self._real(path))
        return {key: getattr(st, key) for key in ('f_bavail', 'f_bfree', 'f_blocks', 'f_bsize', 'f_favail', 'f_ffree',
                                                  'f_files', 'f_flag', 'f_frsize', 'f_namemax')}


if __name__ == '__main__':
    FUSE(CaseFolding(os.path.abspath(sys.argv[1])), sys.argv[2], foreground=True, nothreads=True,
         default_permissions=True)
