// A save replaces a file only with one that anybody may read and change
// exactly as they could the old one: its group, its access list and its
// extended attributes are the old file's afterwards, whoever saves it and
// wherever it lies. What is compared is what the system's own tools show.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/file.h"
#include "testutil/testutil.h"

namespace {

using testutil::TempDir;

// What a shell command printed, or "failed: ..." when it did not succeed.
std::string run(const std::string& command) {
  std::string out;
  FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  if (p == nullptr) return "failed: popen";
  char chunk[4096];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, p)) > 0;) out.append(chunk, n);
  const int status = ::pclose(p);
  if (status != 0) return "failed: " + command + ": " + out;
  return out;
}

std::string quoted(const std::string& path) { return "'" + path + "'"; }

// Who may read and change the file at path, as the system tells it: its
// group and permission bits, its access list and every extended attribute.
std::string accessOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return "missing";
  return "group " + std::to_string(st.st_gid) + ", mode " + std::to_string(st.st_mode & 07777) + "\n" +
         run("getfacl -n --absolute-names " + quoted(path)) +
         run("getfattr -d -m - -e hex --absolute-names " + quoted(path));
}

// A group that neither root's files nor the unprivileged user have.
constexpr gid_t otherGroup = 4321;

struct saver {
  const char* name;
  bool root;  // else an unprivileged user (nobody, or the user running the tests)
};

struct where {
  const char* name;
  const char* parent;  // "" for the tests' own temporary folder, on the disk
};

struct accessCase {
  const char* name;
  bool needsRoot;  // to set it up for another user
  // Sets the file up (and its folder), after the file is made and owned.
  std::function<std::string(const std::string& dir, const std::string& file)> setUp;
};

TEST(FileAccess, ASaveKeepsWhoMayReadAndChangeTheFile) {
  for (const char* tool : {"setfacl", "getfacl", "setfattr", "getfattr"}) {
    ASSERT_EQ(run(std::string("command -v ") + tool).rfind("failed", 0), std::string::npos)
        << tool << " is missing: scripts/install-deps.sh test installs acl and attr";
  }
  const bool root = testutil::RunningAsRoot();
  const uid_t userUID = root ? testutil::unprivilegedUID : ::geteuid();
  const gid_t userGID = root ? testutil::unprivilegedGID : ::getegid();
  const saver savers[] = {{"root", true}, {"an unprivileged user", false}};
  const where places[] = {{"tmpfs", "/dev/shm"}, {"the disk", ""}};
  const accessCase cases[] = {
      {"a folder with the set-group-ID bit of another group", true,
       [](const std::string& dir, const std::string&) {
         if (::chown(dir.c_str(), static_cast<uid_t>(-1), otherGroup) != 0) return std::string("chown failed");
         return run("chmod 2777 " + quoted(dir));
       }},
      {"the file's own access list", false,
       [](const std::string&, const std::string& file) { return run("setfacl -m u:1001:r " + quoted(file)); }},
      {"a folder's default access list", false,
       [](const std::string& dir, const std::string&) {
         return run("setfacl -d -m g:" + std::to_string(otherGroup) + ":rw " + quoted(dir));
       }},
      {"a user attribute", false,
       [](const std::string&, const std::string& file) { return run("setfattr -n user.origin -v x " + quoted(file)); }},
      {"a group the user is not in", true,
       [](const std::string&, const std::string& file) {
         if (::chown(file.c_str(), static_cast<uid_t>(-1), otherGroup) != 0) return std::string("chown failed");
         return std::string();
       }},
  };
  for (const where& w : places) {
    for (const saver& s : savers) {
      if (s.root && !root) {
        std::printf("skipped as root on %s: the tests do not run as root\n", w.name);
        continue;
      }
      for (const accessCase& c : cases) {
        if (c.needsRoot && !root) {
          std::printf("skipped %s on %s: setting it up needs root\n", c.name, w.name);
          continue;
        }
        SCOPED_TRACE(std::string(c.name) + ", saved by " + s.name + " on " + w.name);
        TempDir d("zavro-access", w.parent);
        ASSERT_EQ(::chmod(d.Path().c_str(), 0755), 0);  // reachable for the unprivileged user
        const std::string dir = d.Join("project");
        ASSERT_EQ(::mkdir(dir.c_str(), 0777), 0);
        ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
        const std::string file = dir + "/f.py";
        ASSERT_TRUE(base::WriteNewFile(file, "old = 1\n", 0640));
        ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
        if (root) {
          const uid_t uid = s.root ? 0 : userUID;
          const gid_t gid = s.root ? 0 : userGID;
          ASSERT_EQ(::chown(file.c_str(), uid, gid), 0);
        }
        const std::string setUp = c.setUp(dir, file);
        if (setUp.rfind("failed", 0) == 0 && std::string(w.parent) == "/dev/shm") {
          std::printf("skipped %s on %s: %s", c.name, w.name, setUp.c_str());
          continue;
        }
        ASSERT_EQ(setUp.rfind("failed", 0), std::string::npos) << setUp;
        const std::string before = accessOf(file);
        const auto save = [&] {
          struct stat st {};
          ::stat(file.c_str(), &st);
          auto saved = base::WriteFileAtomic(file, "new = 2\n", st.st_mode & 0777);
          return saved ? std::string("saved") : saved.error().Message();
        };
        EXPECT_EQ(s.root ? testutil::InChild(save) : testutil::AsUnprivileged(save), "saved");
        EXPECT_EQ(accessOf(file), before);
        EXPECT_EQ(*base::ReadFile(file), "new = 2\n");
        EXPECT_EQ(base::ReadDirNames(dir)->size(), 1u) << "nothing is left beside the file";
      }
    }
  }
}

}  // namespace
