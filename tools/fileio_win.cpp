// The tool's file calls on Windows: UTF-8 paths widened for the Win32 calls,
// so that any name Windows can hold works, whatever the ANSI code page.
#include <windows.h>

#include <algorithm>
#include <new>

#include "tools/fileio.h"
#include "tools/wintext.h"

namespace {

const DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The file, folder or device at path, for reading facts only: opening a
// device or a pipe this way neither reads it nor waits for it.
HANDLE OpenForFacts(const std::string &path, bool followLinks) {
  // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder at all.
  // FILE_FLAG_OPEN_REPARSE_POINT opens a symbolic link or junction itself instead of what it leads
  // to, so FactsOfHandle can report kFileLink.
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  return CreateFileW(WidePath(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr);
}

// FILETIME counts 100-nanosecond ticks since 1601; dividing by 10^7 gives seconds, and 11644473600
// is the seconds from 1601 to 1970. For example, 116444736000000000 ticks gives 11644473600 -
// 11644473600 = 0, which is 1970.
int64_t UnixSeconds(const FILETIME &time) {
  int64_t ticks = (int64_t(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  return ticks / 10000000 - 11644473600LL;
}

// These codes mean nothing is at path, so StatPath turns them into kFileMissing instead of an
// error. A bad name or an unreachable network path counts as missing too.
bool IsMissingError(DWORD code) {
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_INVALID_NAME ||
         code == ERROR_BAD_NETPATH;
}

// Only a disk file or folder has volume and index facts. Anything else keeps size, device and
// inode at zero and is kFileOther. The link check comes first because a link to a folder also
// carries FILE_ATTRIBUTE_DIRECTORY.
void FactsOfHandle(HANDLE file, bool followLinks, FileFacts *facts) {
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info)) {
    facts->kind = kFileOther;  // a console, a pipe, a device
    return;
  }
  if (!followLinks && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) facts->kind = kFileLink;
  else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) facts->kind = kFileFolder;
  else facts->kind = kFileRegular;
  facts->size = (uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  facts->modified = UnixSeconds(info.ftLastWriteTime);
  // Windows has only a read-only attribute, so mode is one of two values: 0444 or 0666.
  facts->mode = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
  // The 32-bit volume serial number together with the 64-bit file index identifies the file the
  // way st_dev and st_ino do. OutputIsNoInput compares the two.
  facts->device = info.dwVolumeSerialNumber;
  facts->inode = (uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
}

std::string KindOf(FileKind kind) {
  return kind == kFileFolder ? "a folder" : kind == kFileOther ? "a device or a pipe" : "not a regular file";
}

// Opens path for reading once it is known to be a regular file of at most
// maxSize bytes, checked on the open handle, so nothing swapped in is read.
HANDLE OpenInput(const std::string &path, uint64_t maxSize, uint64_t *size, std::string *error) {
  // The share mode leaves out FILE_SHARE_WRITE. The open therefore fails while another handle can
  // write the file, and no writer can open it while this handle is held.
  // FILE_FLAG_BACKUP_SEMANTICS lets a folder open, so it is refused below as a folder rather than
  // failing with access denied.
  HANDLE file = CreateFileW(WidePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *error = path + ": cannot be opened: " + Win32Message(GetLastError());
    return file;
  }
  FileFacts facts;
  // The kind and size are read from this same handle, not from a second lookup by name.
  FactsOfHandle(file, true, &facts);
  if (facts.kind != kFileRegular) {
    *error = path + ": is " + KindOf(facts.kind) + ", not a regular file";
  } else if (!RefuseTooLarge(path, facts.size, maxSize, error)) {
    *size = facts.size;
    return file;
  }
  CloseHandle(file);
  return INVALID_HANDLE_VALUE;
}

// The folder that holds path, with its separator ("" for the current one).
std::string FolderPrefix(const std::string &path) {
  // Either separator counts. "dir\\a.bin" gives "dir\\". A bare "C:a.bin" gives "C:", the current
  // folder of drive C. "a.bin" gives "", the current folder.
  size_t cut = path.find_last_of("/\\");
  if (cut != std::string::npos) return path.substr(0, cut + 1);
  return path.size() >= 2 && path[1] == ':' ? path.substr(0, 2) : std::string();
}

// TemporaryBeside(path) with its X's replaced by attempt's own ending.
std::string TemporaryName(const std::string &path, unsigned attempt) {
  std::string name = TemporaryBeside(path);
  char ending[16];
  // The six X's become 4 hex digits of the process id and 2 of the tick count. The count is offset
  // by attempt times 7919, so each retry changes the ending. For example, process 0x1234 with a
  // low byte of 0xab makes ".sfxtool-1234ab".
  wsprintfA(ending, "%04lx%02x", GetCurrentProcessId() & 0xFFFF, (GetTickCount() + attempt * 7919) & 0xFF);
  return name.substr(0, name.size() - 6) + ending;
}

// A DACL that grants the current user alone full access, for files that
// other users must not read (a private key).
class OwnerOnlySecurity {
 public:
  OwnerOnlySecurity() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return;
    DWORD size = 0;
    // The first call only reports the buffer size TOKEN_USER needs. The second call fills the
    // buffer.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    user_.resize(size);
    bool haveUser = size && GetTokenInformation(token, TokenUser, user_.data(), size, &size);
    CloseHandle(token);
    if (!haveUser) return;
    PSID sid = reinterpret_cast<TOKEN_USER *>(user_.data())->User.Sid;
    // The ACL needs room for its header, one access-allowed entry and the user's SID.
    acl_.resize(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(sid));
    PACL acl = reinterpret_cast<PACL>(acl_.data());
    // SE_DACL_PROTECTED keeps the folder's inheritable entries out, so the file's access list
    // names only the user. If any step fails, ready_ stays false.
    if (!InitializeAcl(acl, DWORD(acl_.size()), ACL_REVISION) ||
        !AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, sid) ||
        !InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) ||
        !SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
      return;
    // attributes_ points into this object's own descriptor_, so the object must outlive the
    // CreateFileW call that uses Attributes().
    attributes_ = {sizeof attributes_, &descriptor_, FALSE};
    ready_ = true;
  }
  // Returns null unless every step of the constructor succeeded. CreateOutputFile refuses to go on
  // without it.
  SECURITY_ATTRIBUTES *Attributes() { return ready_ ? &attributes_ : nullptr; }

 private:
  std::vector<uint8_t> user_, acl_;
  SECURITY_DESCRIPTOR descriptor_ = {};
  SECURITY_ATTRIBUTES attributes_ = {};
  bool ready_ = false;
};

}  // namespace

bool CheckInputFile(const std::string &path, uint64_t maxSize, uint64_t *size, std::string *error) {
  // A caller may pass a null size. OpenInput always writes through it, so it gets a local instead.
  uint64_t ignored = 0;
  HANDLE file = OpenInput(path, maxSize, size ? size : &ignored, error);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

bool ReadWholeFile(const std::string &path, std::vector<uint8_t> *data, std::string *error, uint64_t maxSize) {
  uint64_t size = 0;
  HANDLE file = OpenInput(path, maxSize, &size, error);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool ok = true;
  try {
    // Memory for the whole file is allocated before any read. A size that cannot be held is
    // refused with a message rather than aborting the program.
    data->assign(size_t(size), 0);
  } catch (const std::bad_alloc &) {
    ok = false;
    *error = path + ": too large to hold in this 32-bit program's memory (" + std::to_string(size) + " bytes)";
  }
  for (size_t done = 0; ok && done < data->size();) {
    // Reads in pieces of at most 16 MiB (1 << 24) so each count fits a DWORD. A read that returns
    // 0 bytes before the expected size means the file shrank after it was opened.
    DWORD want = DWORD(std::min<size_t>(data->size() - done, 1 << 24)), got = 0;
    if (!ReadFile(file, data->data() + done, want, &got, nullptr) || got == 0) {
      *error = path + ": " + (got == 0 ? std::string("ended before its size") : Win32Message(GetLastError()));
      ok = false;
    }
    done += got;
  }
  CloseHandle(file);
  // On failure the caller never sees partial data.
  if (!ok) data->clear();
  return ok;
}

bool OutputTarget(const std::string &path, std::string *target, std::string *error) {
  *target = path;
  FileFacts facts;
  if (!StatPath(path, false, &facts, error)) return false;
  if (facts.kind == kFileMissing) return true;
  if (facts.kind == kFileLink) {
    // RealPath returns path unchanged when it cannot resolve it. So resolved == path, or a missing
    // file at the end of the link, counts as a link that leads nowhere.
    std::string resolved = RealPath(path);
    // The link is now described by what it leads to. The regular-file check below applies to that
    // target.
    if (!StatPath(path, true, &facts, error)) return false;
    if (facts.kind == kFileMissing || resolved == path) {
      *error = path + ": a symbolic link that leads nowhere; name the file itself";
      return false;
    }
    *target = resolved;
  }
  if (facts.kind != kFileRegular) {
    *error = path + ": exists and is " + KindOf(facts.kind) + "; only a regular file is replaced";
    return false;
  }
  return true;
}

bool OutputIsNoInput(const std::string &output, const std::vector<std::string> &inputs, std::string *error) {
  std::string target;
  if (!OutputTarget(output, &target, error)) return false;
  FileFacts out, folder, in;
  std::string ignored;
  std::string prefix = FolderPrefix(target);
  // A missing output cannot be an input, so only the folder check applies then.
  bool exists = StatPath(target, true, &out, &ignored) && out.kind != kFileMissing;
  // An empty prefix means the current folder, which is stat'ed as ".".
  bool folderKnown = StatPath(prefix.empty() ? "." : prefix, true, &folder, &ignored) && folder.kind == kFileFolder;
  for (const std::string &input : inputs) {
    // An input that cannot be stat'ed is skipped here and reported when it is read.
    if (!StatPath(input, true, &in, &ignored) || in.kind == kFileMissing) continue;  // reported when read
    // This only catches an output placed directly in an input folder, by matching that folder's
    // device and inode with the output's own folder.
    bool sameAsFolder = folderKnown && in.device == folder.device && in.inode == folder.inode;
    if (in.kind == kFileFolder && sameAsFolder) {
      *error = output + ": is inside the input folder " + input + ", whose files are packed; write it elsewhere";
      return false;
    }
    if (exists && in.device == out.device && in.inode == out.inode) {
      *error = output + ": is also an input (" + input + "); refusing to replace it";
      return false;
    }
  }
  return true;
}

// Windows gives new files the folder's inherited access list; the mode says
// only whether others may read (see WriteFileAtomically).
mode_t DefaultFileMode() { return 0666; }
// Windows does not use these bits for folders.
mode_t DefaultFolderMode() { return 0777; }

// The result always ends in six X's, which TemporaryName replaces.
std::string TemporaryBeside(const std::string &path) { return FolderPrefix(path) + ".sfxtool-XXXXXX"; }

namespace {

// Loops because WriteFile may write fewer bytes than asked. Pieces are capped at 16 MiB so each
// count fits a DWORD.
bool WriteAll(HANDLE file, const uint8_t *data, size_t size, DWORD *code) {
  for (size_t done = 0; done < size;) {
    DWORD want = DWORD(std::min<size_t>(size - done, 1 << 24)), put = 0;
    if (!WriteFile(file, data + done, want, &put, nullptr)) {
      *code = GetLastError();
      return false;
    }
    done += put;
  }
  return true;
}

// A successful read with *got == 0 means end of file.
bool ReadSome(HANDLE file, uint8_t *dst, size_t size, size_t *got, DWORD *code) {
  DWORD n = 0;
  if (!ReadFile(file, dst, DWORD(std::min<size_t>(size, 1 << 24)), &n, nullptr)) {
    *code = GetLastError();
    return false;
  }
  *got = n;
  return true;
}

class HandleSource : public ByteSource {
 public:
  HandleSource(HANDLE file, const std::string &path) : file_(file), path_(path) {}
  ~HandleSource() override { CloseHandle(file_); }
  bool Read(uint8_t *dst, size_t size, size_t *got, std::string *error) override {
    DWORD code = 0;
    if (ReadSome(file_, dst, size, got, &code)) return true;
    *error = path_ + ": " + Win32Message(code);
    return false;
  }

 private:
  HANDLE file_;
  std::string path_;
};

// Marks an open file to be deleted when its last handle closes, or clears
// the mark. Needs DELETE access.
bool SetDeletePending(HANDLE file, bool pending) {
  // Setting DeleteFile to TRUE makes Windows remove the file when its last handle closes. Setting
  // it to FALSE withdraws that mark.
  FILE_DISPOSITION_INFO info = {};
  info.DeleteFile = pending ? TRUE : FALSE;
  return SetFileInformationByHandle(file, FileDispositionInfo, &info, sizeof info) != 0;
}

// The temporary output is marked for deletion while it is written: Ctrl+C,
// a closed console or a killed process close its handle, and Windows
// removes it, where no destructor would run. Commit clears the mark.
class AtomicOutput : public OutputFile {
 public:
  // pending_ records whether the mark took. If it did not, only the destructor's DeleteFileW
  // removes an uncommitted temporary file.
  AtomicOutput(HANDLE file, const std::wstring &temp, const std::string &target, const std::string &path)
      : file_(file), temp_(temp), target_(target), path_(path), pending_(SetDeletePending(file, true)) {}
  ~AtomicOutput() override {
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
    // After a failed Commit, file_ is already closed and committed_ is false. The temporary file
    // is deleted here by name.
    if (!committed_) DeleteFileW(temp_.c_str());
  }
  bool Write(const uint8_t *src, size_t size, std::string *error) override {
    DWORD code = 0;
    if (WriteAll(file_, src, size, &code)) {
      written_ += size;
      return true;
    }
    *error = path_ + ": " + Win32Message(code);
    return false;
  }
  bool Commit(std::string *error) override {
    // The order matters. The data is flushed, then the deletion mark is cleared while the handle
    // is still open, then the handle is closed, and only then is the file renamed. Clearing the
    // mark after closing would be too late, because the close would already have deleted the file.
    // The first error code wins.
    DWORD code = FlushFileBuffers(file_) ? 0 : GetLastError();
    if (!code && pending_ && !SetDeletePending(file_, false)) code = GetLastError();
    if (!CloseHandle(file_) && !code) code = GetLastError();
    file_ = INVALID_HANDLE_VALUE;
    // MOVEFILE_REPLACE_EXISTING replaces the target. MOVEFILE_WRITE_THROUGH makes the call return
    // only once the rename has reached the disk.
    if (!code &&
        !MoveFileExW(temp_.c_str(), WidePath(target_).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      code = GetLastError();
    if (code) {
      *error = path_ + ": " + Win32Message(code);
      return false;
    }
    committed_ = true;
    return true;
  }

 private:
  HANDLE file_;
  std::wstring temp_;
  std::string target_, path_;
  bool pending_;  // marked for deletion on close
  bool committed_ = false;
};

class HandleScratch : public ScratchFile {
 public:
  HandleScratch(HANDLE file, const std::string &path) : file_(file), path_(path) {}
  ~HandleScratch() override { CloseHandle(file_); }
  bool Write(const uint8_t *src, size_t size, std::string *error) override {
    DWORD code = 0;
    // Failed always returns false, so each call returns true on success and false with *error set
    // on failure.
    return WriteAll(file_, src, size, &code) || Failed(code, error);
  }
  bool Rewind(std::string *error) override {
    LARGE_INTEGER zero = {};
    return SetFilePointerEx(file_, zero, nullptr, FILE_BEGIN) || Failed(GetLastError(), error);
  }
  bool Read(uint8_t *dst, size_t size, size_t *got, std::string *error) override {
    DWORD code = 0;
    return ReadSome(file_, dst, size, got, &code) || Failed(code, error);
  }

 private:
  bool Failed(DWORD code, std::string *error) {
    *error = path_ + ": a scratch file beside it: " + Win32Message(code);
    return false;
  }
  HANDLE file_;
  std::string path_;
};

// A new file beside target under a temporary name, with attributes and flags.
HANDLE CreateBeside(const std::string &target, DWORD access, SECURITY_ATTRIBUTES *security, DWORD flags,
                    std::wstring *temp, DWORD *code) {
  HANDLE file = INVALID_HANDLE_VALUE;
  // Tries at most 100 names. Share mode 0 keeps every other handle off the file while it is held.
  // CREATE_NEW never opens an existing file, and only a name clash leads to another try.
  for (unsigned attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
    *temp = WidePath(TemporaryName(target, attempt));
    file = CreateFileW(temp->c_str(), access, 0, security, CREATE_NEW, flags, nullptr);
    *code = GetLastError();
    if (file == INVALID_HANDLE_VALUE && *code != ERROR_FILE_EXISTS && *code != ERROR_ALREADY_EXISTS) break;
  }
  return file;
}

}  // namespace

std::unique_ptr<ByteSource> OpenInputStream(const std::string &path, uint64_t maxSize, uint64_t *size,
                                            std::string *error) {
  HANDLE file = OpenInput(path, maxSize, size, error);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  return std::unique_ptr<ByteSource>(new HandleSource(file, path));
}

std::unique_ptr<OutputFile> CreateOutputFile(const std::string &path, mode_t mode, std::string *error) {
  std::string target;
  if (!OutputTarget(path, &target, error)) return nullptr;
  OwnerOnlySecurity ownerOnly;
  SECURITY_ATTRIBUTES *security = nullptr;
  // Only modes with no group or other bits get the owner-only access list. For example, 0600 gets
  // it, while 0644 keeps the folder's inherited list.
  if ((mode & 077) == 0) {
    security = ownerOnly.Attributes();
    if (!security) {
      *error = path + ": cannot make a file that only its owner may read";
      return nullptr;
    }
  }
  std::wstring temp;
  DWORD code = 0;
  // DELETE access is needed by SetDeletePending in AtomicOutput's constructor and Commit.
  HANDLE file = CreateBeside(target, GENERIC_WRITE | DELETE, security, FILE_ATTRIBUTE_NORMAL, &temp, &code);
  if (file == INVALID_HANDLE_VALUE) {
    *error = path + ": cannot create a temporary file in its folder: " + Win32Message(code);
    return nullptr;
  }
  return std::unique_ptr<OutputFile>(new AtomicOutput(file, temp, target, path));
}

std::unique_ptr<ScratchFile> MakeScratchBeside(const std::string &path, std::string *error) {
  std::string target;
  // Goes through OutputTarget, so the scratch file sits beside the file a link leads to, the same
  // folder as the output.
  if (!OutputTarget(path, &target, error)) return nullptr;
  std::wstring temp;
  DWORD code = 0;
  // FILE_FLAG_DELETE_ON_CLOSE removes the file once its one handle closes.
  // FILE_ATTRIBUTE_TEMPORARY asks Windows to keep its data in memory where it can.
  HANDLE file = CreateBeside(target, GENERIC_READ | GENERIC_WRITE, nullptr,
                             FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, &temp, &code);
  if (file == INVALID_HANDLE_VALUE) {
    *error = path + ": cannot create a scratch file in its folder: " + Win32Message(code);
    return nullptr;
  }
  return std::unique_ptr<ScratchFile>(new HandleScratch(file, path));
}

bool StatPath(const std::string &path, bool followLinks, FileFacts *facts, std::string *error) {
  *facts = FileFacts();
  HANDLE file = OpenForFacts(path, followLinks);
  if (file == INVALID_HANDLE_VALUE) {
    DWORD code = GetLastError();
    if (IsMissingError(code)) return true;
    *error = path + ": " + Win32Message(code);
    return false;
  }
  FactsOfHandle(file, followLinks, facts);
  CloseHandle(file);
  return true;
}

bool ListFolder(const std::string &folder, std::vector<std::string> *names, std::string *error) {
  std::wstring pattern = WidePath(folder);
  // "dir" becomes "dir\\*". A folder name that already ends in a separator or in ':' gets only the
  // "*", so "C:" lists the current folder of drive C.
  if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/' && pattern.back() != L':')
    pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW item;
  // FindExInfoBasic skips looking up the short 8.3 names, which are never used here.
  HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &item, FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) {
    *error = folder + ": " + Win32Message(GetLastError());
    return false;
  }
  names->clear();
  do {
    std::string name = Utf8Text(item.cFileName);
    if (name != "." && name != "..") names->push_back(name);
  } while (FindNextFileW(find, &item));
  DWORD code = GetLastError();
  FindClose(find);
  if (code != ERROR_NO_MORE_FILES) {
    *error = folder + ": " + Win32Message(code);
    return false;
  }
  // Sorting the UTF-8 strings gives byte order, whatever order the file system returned them in.
  std::sort(names->begin(), names->end());
  return true;
}

std::string RealPath(const std::string &path) {
  HANDLE file = OpenForFacts(path, true);
  if (file == INVALID_HANDLE_VALUE) return path;
  // 32768 wide characters is the longest path Windows allows. A result that does not fit falls
  // back to path.
  std::vector<wchar_t> buffer(32768);
  DWORD length = GetFinalPathNameByHandleW(file, buffer.data(), DWORD(buffer.size()),
                                           FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  CloseHandle(file);
  if (length == 0 || length >= buffer.size()) return path;
  std::wstring real(buffer.data(), length);
  // GetFinalPathNameByHandleW returns "\\\\?\\" forms. A network path "\\\\?\\UNC\\server\\share"
  // becomes "\\\\server\\share", and a local one loses its four-character prefix.
  if (real.compare(0, 8, L"\\\\?\\UNC\\") == 0) real = L"\\\\" + real.substr(8);
  else if (real.compare(0, 4, L"\\\\?\\") == 0) real = real.substr(4);
  return Utf8Text(real.c_str());
}

bool MakeFolderBeside(const std::string &path, std::string *made, std::string *error) {
  DWORD code = 0;
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    std::string name = TemporaryName(path, attempt);
    // Default security makes the new folder take its parent's inheritable access list.
    if (CreateDirectoryW(WidePath(name).c_str(), nullptr)) {
      *made = name;
      return true;
    }
    code = GetLastError();
    if (code != ERROR_ALREADY_EXISTS) break;
  }
  *error = path + ": cannot create a folder beside it: " + Win32Message(code);
  return false;
}

// A no-op that always succeeds, because the mode is applied only when a file is created.
bool SetPermissions(const std::string &, mode_t, std::string *) { return true; }

bool UnlinkFile(const std::string &path) { return DeleteFileW(WidePath(path).c_str()) != 0; }

bool RemoveEmptyFolder(const std::string &path, std::string *error) {
  if (RemoveDirectoryW(WidePath(path).c_str())) return true;
  // error is optional here, unlike elsewhere in this file.
  if (error) *error = Win32Message(GetLastError());
  return false;
}

bool RenameOver(const std::string &from, const std::string &to, std::string *error) {
  // Unlike Commit, this rename does not pass MOVEFILE_WRITE_THROUGH.
  if (MoveFileExW(WidePath(from).c_str(), WidePath(to).c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
  *error = Win32Message(GetLastError());
  return false;
}

std::string ProgramPath() {
  std::vector<wchar_t> buffer(32768);
  DWORD n = GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
  // A length equal to the buffer size means the path was cut short, so "" is returned instead.
  return n > 0 && n < buffer.size() ? Utf8Text(buffer.data()) : std::string();
}

// Forward slashes count too, because Win32 calls accept both forms.
bool IsPathSeparator(char c) { return c == '/' || c == '\\'; }
