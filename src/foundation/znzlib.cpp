// Gzip-or-plain file handle.
#include "foundation/znzlib.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/errors.h"

// Wraps a stdio or a zlib stream in one handle, and each operation picks its branch by whether gz
// is set. The handle starts zeroed, so just the stream that was opened is non-null. Plain write
// failures are kept in the handle's error field, while gzip failures stay in zlib's own state;
// znzerror reads either one. Xznzclose must end a handle's life, since it releases both the stream
// and the memory.
znzfile *znzopen(const char *path, const char *mode, int compress) {
  znzfile *file = static_cast<znzfile *>(MYCALLOC(1, sizeof(znzfile)));
  // Any mode with '+' counts as writing too, so znzerror also flushes streams opened with "r+".
  file->writing = mode[0] == 'w' || mode[0] == 'a' || std::strchr(mode, '+') != nullptr;
  if (compress) {
    file->compressed = 1;
    file->gz = gzopen(path, mode);
    if (file->gz == nullptr) {
      free(file);
      return nullptr;
    }
  } else {
    file->plain = fopen(path, mode);
    if (file->plain == nullptr) {
      free(file);
      return nullptr;
    }
  }
  return file;
}

int Xznzclose(znzfile **file) {
  if (file == nullptr || *file == nullptr) return 0;
  int result = 0;
  if ((*file)->gz != nullptr) result = gzclose((*file)->gz);
  if ((*file)->plain != nullptr) result = fclose((*file)->plain);
  // The handle is freed even when the close failed, so the returned result is the last trace of
  // that failure.
  free(*file);
  *file = nullptr;
  return result;
}

long znzwrite(const void *data, size_t size, size_t count, znzfile *file) {
  if (file == nullptr) return 0;
  if (file->gz == nullptr) {
    errno = 0;
    const size_t written = fwrite(data, size, count, file->plain);
    // errno was cleared before the write, so a stale value cannot be recorded; EIO stands in when
    // the library sets none. Later failures do not replace the first.
    if (written != count && file->error == 0) file->error = errno != 0 ? errno : EIO;
    return static_cast<long>(written);
  }
  size_t remaining = size * count;
  if (remaining == 0) return 0;
  // gzwrite takes a 32-bit length.
  constexpr size_t piece_limit = size_t{1} << 30;
  const char *cursor = static_cast<const char *>(data);
  while (remaining > 0) {
    unsigned piece = static_cast<unsigned>(remaining < piece_limit ? remaining : piece_limit);
    int written = gzwrite(file->gz, cursor, piece);
    if (written < 0) return written;
    remaining -= static_cast<size_t>(written);
    cursor += written;
    // A short count ends the loop. After a count of 0, going on would retry the same piece without
    // end.
    if (static_cast<unsigned>(written) != piece) break;
  }
  if (remaining > 0 && remaining < size) {
    fprintf(stderr, "** znzwrite: write short by %u bytes\n", static_cast<unsigned>(remaining));
  }
  return static_cast<long>(count - remaining / size);
}

int znzprintf(znzfile *file, const char *format, ...) {
  if (file == nullptr) return 0;
  va_list args;
  va_start(args, format);
  int result;
  if (file->gz == nullptr) {
    errno = 0;
    result = vfprintf(file->plain, format, args);
    if (result < 0 && file->error == 0) file->error = errno != 0 ? errno : EIO;
  } else {
    // zlib's gzprintf silently drops texts of 8 KB or more, so the text is
    // formatted here into one growing buffer kept for the whole run.
    static std::vector<char> scratch(1024);
    va_list again;
    // The first vsnprintf uses up args, so the second formatting pass needs its own copy.
    va_copy(again, args);
    int length = vsnprintf(scratch.data(), scratch.size(), format, args);
    // The length excludes the terminating null: a text of 1024 characters does not fit the initial
    // 1024 bytes and grows the buffer to 1025.
    if (length >= 0 && static_cast<size_t>(length) >= scratch.size()) {
      scratch.resize(static_cast<size_t>(length) + 1);
      vsnprintf(scratch.data(), scratch.size(), format, again);
    }
    va_end(again);
    if (length <= 0) {
      result = length;
    } else {
      long written = znzwrite(scratch.data(), 1, static_cast<size_t>(length), file);
      result = written == length ? length : -1;
    }
  }
  va_end(args);
  return result;
}

const char *znzerror(znzfile *file) {
  if (file == nullptr) return nullptr;
  if (file->gz == nullptr) {
    errno = 0;
    // fflush is undefined on a stream whose last operation was input, so a handle opened just for
    // reading is not flushed.
    const int flushed = file->writing ? fflush(file->plain) : 0;
    if ((flushed != 0 || ferror(file->plain)) && file->error == 0) file->error = errno != 0 ? errno : EIO;
    return file->error != 0 ? strerror(file->error) : nullptr;
  }
  int code = Z_OK;
  const char *message = gzerror(file->gz, &code);
  if (code == Z_OK || code == Z_BUF_ERROR) return nullptr;
  // zlib's text is "<path>: <reason>"; the caller names the file itself.
  static std::string reason;
  reason = message != nullptr ? message : "compression error";
  // Cuts after the last ": ", so "out.gz: data error" becomes "data error". The text lives in a
  // static string and is overwritten by the next failing gzip query.
  const size_t cut = reason.rfind(": ");
  if (cut != std::string::npos) reason.erase(0, cut + 2);
  return reason.c_str();
}

int znzflush(znzfile *file) {
  if (file == nullptr) return 0;
  // ferror stays set after an earlier failed write, so the result is -1 even when this flush
  // itself succeeds.
  if (file->gz == nullptr) return fflush(file->plain) == 0 && !ferror(file->plain) ? 0 : -1;
  return gzflush(file->gz, Z_FULL_FLUSH) == Z_OK ? 0 : -1;
}

int znzgetc(znzfile *file) {
  // A null handle reads as an empty stream, so reading loops end.
  if (file == nullptr) return EOF;
  if (file->gz != nullptr) return gzgetc(file->gz);
  return getc(file->plain);
}

int znzungetc(int c, znzfile *file) {
  if (file == nullptr) return 0;
  if (file->gz != nullptr) return gzungetc(c, file->gz);
  return ungetc(c, file->plain);
}

int znzbuffer(znzfile *file, size_t size) {
  (void)file;
  (void)size;
  return 0;
}
