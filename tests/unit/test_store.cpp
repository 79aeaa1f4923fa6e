/*
 * Tests the connector store: resolving and creating the per-connector directory from environment
 * variables, creating directories and replacing files with private modes, loading and saving JSON
 * strictly, and making random codes, time-led ids and log lines. Each test runs in a StoreEnv
 * fixture that provides a temporary folder `tmp`, environment setters, file helpers and
 * `temp_files`. Unless a test sets VT_CONNECTOR_DIR itself, it expects connector files to land in
 * `tmp/conn`. Environment variables, the current directory and the `vt_write_file_midway` hook are
 * process-wide, so a test that changes the hook puts it back to null.
 */
#include <csignal>
#include <cstring>
#include <set>

#include "platform/fs.h"
#include "store/store.h"
#include "store_env.h"

namespace fs = std::filesystem;

using Store = StoreEnv;

// VT_CONNECTOR_DIR is used as given, without the connector name appended, so every name (null
// included) resolves to the same folder.
TEST_F(Store, ConnectorDirFromEnvIsCreatedAndSharedByEveryName) {
  set("VT_CONNECTOR_DIR", (tmp / "a" / "b" / "c").string());
  char dir[VT_DIR_MAX];
  ASSERT_EQ(vt_connector_dir("plugin_github", dir, sizeof dir), 0);
  EXPECT_EQ(std::string(dir), (tmp / "a" / "b" / "c").string());
  EXPECT_TRUE(fs::is_directory(dir));
  // Every missing level is created with mode 0700, not only the last one.
  for (auto p : {tmp / "a", tmp / "a" / "b", tmp / "a" / "b" / "c"}) EXPECT_EQ(mode_of(p), 0700u) << p;
  char other[VT_DIR_MAX];
  ASSERT_EQ(vt_connector_dir(nullptr, other, sizeof other), 0);
  EXPECT_STREQ(dir, other);

  // A non-null sentinel shows that a failed load writes null into the out pointer rather than
  // leaving it alone.
  yyjson_doc *doc = (yyjson_doc *)1;
  set("VT_CONNECTOR_DIR", (tmp / "fresh").string());
  EXPECT_EQ(vt_json_file_load("x", "config.json", &doc), -1);
  EXPECT_EQ(doc, nullptr);
  // The load fails because config.json does not exist, yet resolving its path has already created
  // the folder.
  EXPECT_TRUE(fs::is_directory(tmp / "fresh")) << "loading creates the directory";
}

TEST_F(Store, ConnectorDirFallbacks) {
  // Where the root is not shared, an existing /workspace is preferred over all of the fallbacks
  // tested below, so the expected paths would not hold.
  if (!PLAT_ROOT_IS_SHARED && fs::is_directory("/workspace")) GTEST_SKIP() << "/workspace takes precedence here";
  unset("VT_CONNECTOR_DIR");
  char dir[VT_DIR_MAX];

  set("LOCALAPPDATA", (tmp / "lad").string());
  set("HOME", (tmp / "home").string());
  // LOCALAPPDATA beats HOME and gives LOCALAPPDATA/vantaro/connectors/<name>, with no leading dot
  // on "vantaro".
  ASSERT_EQ(vt_connector_dir("plugin_github", dir, sizeof dir), 0);
  EXPECT_EQ(std::string(dir), (tmp / "lad").string() + PLAT_PATH_SEP_STR "vantaro" PLAT_PATH_SEP_STR "connectors"
                                                        PLAT_PATH_SEP_STR "plugin_github");

  /* Then the home folder: HOME, else USERPROFILE; Windows reads only
   * USERPROFILE, its own. */
  const std::string tail = PLAT_PATH_SEP_STR ".vantaro" PLAT_PATH_SEP_STR "connectors" PLAT_PATH_SEP_STR;
  unset("LOCALAPPDATA");
  set("USERPROFILE", (tmp / "prof").string());
  // An empty name falls back to "connector", the same as null at the next call. With both HOME and
  // USERPROFILE set, only the shared-root platform picks "prof".
  ASSERT_EQ(vt_connector_dir("", dir, sizeof dir), 0);
  EXPECT_EQ(std::string(dir), (tmp / (PLAT_ROOT_IS_SHARED ? "prof" : "home")).string() + tail + "connector");

  unset("HOME");
  ASSERT_EQ(vt_connector_dir(nullptr, dir, sizeof dir), 0);
  EXPECT_EQ(std::string(dir), (tmp / "prof").string() + tail + "connector");

  unset("USERPROFILE");
  // With no home variable left, the path is relative to the current directory, so the current
  // directory is moved into tmp to keep the created folders there.
  fs::current_path(tmp);
  ASSERT_EQ(vt_connector_dir("n", dir, sizeof dir), 0);
  // The result stays relative ("./.vantaro/connectors/n"); it is not made absolute.
  EXPECT_EQ(std::string(dir), "." + tail + "n");
  EXPECT_TRUE(fs::is_directory(tmp / ".vantaro" / "connectors" / "n"));

  char path[VT_PATH_MAX];
  // The file path is the connector directory, a separator, then the file name.
  ASSERT_EQ(vt_connector_path("n", "config.json", path, sizeof path), 0);
  EXPECT_EQ(std::string(path), "." + tail + "n" PLAT_PATH_SEP_STR "config.json");
}

// A regular file where the directory should be makes resolving, path building and saving all
// return -1.
TEST_F(Store, ConnectorDirThatIsAFileFails) {
  spill(tmp / "plain", "x");
  set("VT_CONNECTOR_DIR", (tmp / "plain").string());
  char dir[VT_DIR_MAX];
  EXPECT_EQ(vt_connector_dir("x", dir, sizeof dir), -1);
  char path[VT_PATH_MAX];
  EXPECT_EQ(vt_connector_path("x", "f", path, sizeof path), -1);
  yyjson_mut_doc *doc = yyjson_mut_doc_new(nullptr);
  yyjson_mut_doc_set_root(doc, yyjson_mut_obj(doc));
  EXPECT_EQ(vt_json_file_save("x", "f.json", doc), -1);
  yyjson_mut_doc_free(doc);
}

TEST_F(Store, PathsThatDoNotFitAreRefusedNotCut) {
  // Five 200-character levels make a path longer than VT_DIR_MAX.
  std::string deep = (tmp / std::string(200, 'd') / std::string(200, 'e') / std::string(200, 'f') /
                      std::string(200, 'g') / std::string(200, 'h'))
                         .string();
  set("VT_CONNECTOR_DIR", deep);
  char dir[VT_DIR_MAX];
  EXPECT_EQ(vt_connector_dir("x", dir, sizeof dir), -1);
  EXPECT_EQ(vt_mkdir_p(deep.c_str()), -1);
  // Not even the fourth level exists, so the length is checked before the first directory is made.
  EXPECT_FALSE(fs::exists(tmp / std::string(200, 'd') / std::string(200, 'e') / std::string(200, 'f') /
                          std::string(200, 'g')));

  set("VT_CONNECTOR_DIR", (tmp / std::string(200, 'a')).string());
  char path[VT_PATH_MAX];
  // The directory fits, but a 900-character file name pushes the joined path past VT_PATH_MAX.
  EXPECT_EQ(vt_connector_path("x", std::string(900, 'n').c_str(), path, sizeof path), -1);
  char small[8];
  // An 8-byte buffer is too small for the directory, so the call returns -1 rather than a cut
  // path.
  EXPECT_EQ(vt_connector_dir("x", small, sizeof small), -1);
}

TEST_F(Store, MkdirPCases) {
  EXPECT_EQ(vt_mkdir_p(nullptr), -1);
  EXPECT_EQ(vt_mkdir_p(""), -1);
  // A trailing separator is accepted and does not produce an empty last component.
  EXPECT_EQ(vt_mkdir_p((tmp / "x" / "y").string().append("/").c_str()), 0);
  EXPECT_TRUE(fs::is_directory(tmp / "x" / "y"));
  EXPECT_EQ(vt_mkdir_p((tmp / "x").string().c_str()), 0) << "an existing directory is fine";
  /* On POSIX a backslash is an ordinary character of a name, as it is for
   * every other file call. */
  EXPECT_EQ(vt_mkdir_p((tmp / "p\\q").string().c_str()), 0);
  EXPECT_TRUE(fs::is_directory(tmp / "p\\q"));
  spill(tmp / "file", "");
  // A regular file at the path counts as failure, unlike an existing directory.
  EXPECT_EQ(vt_mkdir_p((tmp / "file").string().c_str()), -1);
}

TEST_F(Store, DirectoriesAre0700AndFiles0600WhateverTheUmask) {
  // Under the mask 0277 the owner loses write and search bits, so the fixed modes cannot come from
  // the umask.
  for (mode_t mask : {(mode_t)0, (mode_t)022, (mode_t)0277}) {
    UmaskScope scope(mask);
    // The mask is printed in decimal, giving folders m0, m18 and m191.
    fs::path d = tmp / ("m" + std::to_string(mask)) / "deep";
    fs::path f = d / "config.json";
    ASSERT_EQ(vt_write_file(f.string().c_str(), "{}", 2), 0) << mask;
    EXPECT_EQ(mode_of(d), 0700u) << mask;
    // The intermediate folder created on the way is also 0700.
    EXPECT_EQ(mode_of(d.parent_path()), 0700u) << mask;
    EXPECT_EQ(mode_of(f), 0600u) << mask;
  }
  /* A file that was readable by others is replaced by a private one. */
  fs::path wide = tmp / "wide.json";
  spill(wide, "old");
  // An existing 0644 file ends up 0600, so the file is replaced rather than rewritten in place.
  fs::permissions(wide, fs::perms(0644));
  ASSERT_EQ(vt_write_file(wide.string().c_str(), "new", 3), 0);
  EXPECT_EQ(mode_of(wide), 0600u);
  EXPECT_EQ(slurp(wide), "new");
}

TEST_F(Store, WriteFileReplacesWholeAndLeavesNoTemp) {
  fs::path f = tmp / "w" / "data.bin";
  std::string big(100000, 'z');
  // A NUL at index 5 checks that the length is used, not string termination.
  big[5] = 0;
  ASSERT_EQ(vt_write_file(f.string().c_str(), big.data(), big.size()), 0);
  EXPECT_EQ(slurp(f), big);
  // A zero-length write empties the file rather than leaving the old 100000 bytes.
  ASSERT_EQ(vt_write_file(f.string().c_str(), "", 0), 0);
  EXPECT_EQ(slurp(f), "");
  EXPECT_TRUE(temp_files(tmp / "w").empty());

  fs::current_path(tmp);
  ASSERT_EQ(vt_write_file("bare.txt", "abc", 3), 0) << "no separator: next to the current directory";
  EXPECT_EQ(slurp(tmp / "bare.txt"), "abc");
  EXPECT_EQ(vt_write_file(nullptr, "x", 1), -1);
  EXPECT_EQ(vt_write_file("", "x", 1), -1);
  std::string too_long(1100, 'a');
  // A 1100-character name is refused outright.
  EXPECT_EQ(vt_write_file((tmp / too_long).string().c_str(), "x", 1), -1);
}

// Hook that makes the write fail partway, after the temporary file has been started.
static int fail_midway(const char *) { return -1; }

TEST_F(Store, FailedWriteLeavesOldFileAndNoTemp) {
  fs::path f = tmp / "keep.json";
  spill(f, "{\"old\":true}");
  // The hook is global; it is reset right after the call so that later tests write normally.
  vt_write_file_midway = fail_midway;
  EXPECT_EQ(vt_write_file(f.string().c_str(), "{\"new\":true}", 12), -1);
  vt_write_file_midway = nullptr;
  // The old content survives because the new data goes to a temporary file that only a final
  // rename puts in place.
  EXPECT_EQ(slurp(f), "{\"old\":true}");
  EXPECT_TRUE(temp_files(tmp).empty());

  /* A target that cannot be replaced (a directory) fails the rename. */
  fs::create_directories(tmp / "isdir" / "inner");
  // Renaming onto a directory fails; the directory and its contents are left as they were, and the
  // temporary file is removed.
  EXPECT_EQ(vt_write_file((tmp / "isdir").string().c_str(), "x", 1), -1);
  EXPECT_TRUE(fs::is_directory(tmp / "isdir" / "inner"));
  EXPECT_TRUE(temp_files(tmp).empty());
}

#ifndef _WIN32
// SIGKILL ends the process at once, with no cleanup of the temporary file; the return is never
// reached.
static int die_midway(const char *) {
  raise(SIGKILL);
  return 0;
}
#endif

TEST_F(Store, KilledInTheMiddleOfASaveKeepsTheOldFileWhole) {
#ifdef _WIN32
  /* A Windows death test runs the whole test again in a new process, with a
   * fixture (and folder) of its own, so the parent cannot see what the killed
   * writer left; the executable-level tests show the replace there. */
  GTEST_SKIP() << "a Windows death test does not share the parent's folder";
#else
  /* The child is forked as is: same directory, same environment. */
  GTEST_FLAG_SET(death_test_style, "fast");
  yyjson_mut_doc *doc = yyjson_mut_doc_new(nullptr);
  yyjson_mut_val *root = yyjson_mut_obj(doc);
  yyjson_mut_doc_set_root(doc, root);
  yyjson_mut_obj_add_str(doc, root, "token", "first");
  ASSERT_EQ(vt_json_file_save("plugin_github", "config.json", doc), 0);
  std::string before = slurp(tmp / "conn" / "config.json");

  // The 5000-byte value makes the new file much larger than the saved one, so a cut-short
  // temporary file can be told from a finished one.
  yyjson_mut_obj_put(root, yyjson_mut_str(doc, "token"), yyjson_mut_strcpy(doc, std::string(5000, 'S').c_str()));
  EXPECT_EXIT(
      {
        vt_write_file_midway = die_midway;
        vt_json_file_save("plugin_github", "config.json", doc);
      },
      ::testing::KilledBySignal(SIGKILL), "");
  yyjson_mut_doc_free(doc);
  // The killed child never renamed its temporary file, so the saved file is byte-for-byte the one
  // from before.
  EXPECT_EQ(slurp(tmp / "conn" / "config.json"), before);
  /* The killed writer's half-written temporary file is all that is left. */
  auto temps = temp_files(tmp / "conn");
  ASSERT_EQ(temps.size(), 1u);
  // Smaller than 5000 bytes shows the child died before the whole new value was written.
  EXPECT_LT(fs::file_size(tmp / "conn" / temps[0]), 5000u);
#endif
}

TEST_F(Store, JsonSaveIsPrettyWithFourSpacesAndNoFinalNewline) {
  yyjson_mut_doc *doc = yyjson_mut_doc_new(nullptr);
  yyjson_mut_val *root = yyjson_mut_obj(doc);
  yyjson_mut_doc_set_root(doc, root);
  yyjson_mut_obj_add_str(doc, root, "a", "x");
  yyjson_mut_obj_add_str(doc, root, "b", "\xc3\xa9");
  ASSERT_EQ(vt_json_file_save("n", "f.json", doc), 0);
  // Four-space indent, non-ASCII kept as raw UTF-8 bytes rather than escaped, and no newline after
  // the closing brace.
  EXPECT_EQ(slurp(tmp / "conn" / "f.json"), "{\n    \"a\": \"x\",\n    \"b\": \"\xc3\xa9\"\n}");
  EXPECT_EQ(mode_of(tmp / "conn" / "f.json"), 0600u);
  yyjson_mut_doc_free(doc);

  yyjson_mut_doc *empty = yyjson_mut_doc_new(nullptr);
  // A document with no root is refused, as is a null document, and neither creates g.json.
  EXPECT_EQ(vt_json_file_save("n", "g.json", empty), -1);
  EXPECT_EQ(vt_json_file_save("n", "g.json", nullptr), -1);
  yyjson_mut_doc_free(empty);
  EXPECT_FALSE(fs::exists(tmp / "conn" / "g.json"));
}

TEST_F(Store, JsonLoadCases) {
  fs::create_directories(tmp / "conn");
  struct Case {
    std::string text;
    int rc;
  } cases[] = {
      {"{\"a\":1}", 0},
      {std::string("{\"a\":1}\0garbage", 15), -1}, /* a NUL byte is no JSON */
      {"\xEF\xBB\xBF{\"a\":1}", 0},                  /* a byte-order mark is skipped */
      {"\xEF\xBB\xBF", -1},
      {"\xEF\xBB\xBF\xEF\xBB\xBF{}", -1},            /* only one */
      {"{\"a\":1,}", -1},                         /* strict: no trailing comma */
      {"// c\n{}", -1},
      {"[NaN]", -1},
      {"\"\xff\"", -1},
      {"", -1},
  };
  for (auto &c : cases) {
    spill(tmp / "conn" / "f.json", c.text);
    yyjson_doc *doc = nullptr;
    EXPECT_EQ(vt_json_file_load("n", "f.json", &doc), c.rc) << c.text;
    // The out document is set exactly when the call succeeds.
    EXPECT_EQ(doc != nullptr, c.rc == 0);
    yyjson_doc_free(doc);
  }
  yyjson_doc *doc = nullptr;
  // A missing file is an error for load, unlike for vt_json_file_read below.
  EXPECT_EQ(vt_json_file_load("n", "absent.json", &doc), -1);
}

TEST_F(Store, JsonReadTellsMissingFromUnreadable) {
  set("VT_CONNECTOR_DIR", (tmp / "conn").string());
  // The error buffer starts as "junk" so the test can see that a missing file empties it.
  char err[128] = "junk";
  yyjson_doc *doc = (yyjson_doc *)1;
  EXPECT_EQ(vt_json_file_read("n", "absent.json", &doc, err, sizeof err), 0);
  EXPECT_EQ(doc, nullptr);
  EXPECT_STREQ(err, "");
  spill(tmp / "conn" / "f.json", "{\"a\":1,}");
  EXPECT_EQ(vt_json_file_read("n", "f.json", &doc, err, sizeof err), -1);
  EXPECT_EQ(doc, nullptr);
  EXPECT_EQ(std::string(err).rfind("f.json: ", 0), 0u) << err;
  spill(tmp / "conn" / "f.json", std::string("{}\0", 3));
  EXPECT_EQ(vt_json_file_read("n", "f.json", &doc, err, sizeof err), -1);
  // The offset is zero-based: in "{}\0" the NUL is byte 2.
  EXPECT_STREQ(err, "f.json: NUL byte at byte 2");
  spill(tmp / "conn" / "f.json", "\xEF\xBB\xBF[1]");
  // A null error buffer with size 0 is allowed on success; the byte-order mark is skipped here
  // too.
  EXPECT_EQ(vt_json_file_read("n", "f.json", &doc, nullptr, 0), 1);
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(yyjson_arr_size(yyjson_doc_get_root(doc)), 1u);
  yyjson_doc_free(doc);
}

TEST_F(Store, MakeCodeUsesTheAlphabetAndVaries) {
  const char *alphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  char buf[16];
  memset(buf, 'q', sizeof buf);
  // Buffers of 6 and 1 bytes get an empty string, one of 0 bytes is left untouched, and one of 7
  // bytes gets six characters and a NUL.
  vt_make_code(buf, 6);
  EXPECT_STREQ(buf, "");
  vt_make_code(buf, 1);
  EXPECT_STREQ(buf, "");
  buf[0] = 'q';
  vt_make_code(buf, 0);
  EXPECT_EQ(buf[0], 'q');
  std::set<std::string> seen;
  std::set<char> chars;
  for (int i = 0; i < 200; i++) {
    vt_make_code(buf, 7);
    ASSERT_EQ(strlen(buf), 6u);
    for (int k = 0; k < 6; k++) {
      ASSERT_NE(strchr(alphabet, buf[k]), nullptr) << buf;
      chars.insert(buf[k]);
    }
    seen.insert(buf);
  }
  /* Codes taken back to back differ (a clock-derived code would repeat). */
  EXPECT_GT(seen.size(), 195u);
  // More than 28 of the 32 characters must appear across the 1200 drawn.
  EXPECT_GT(chars.size(), 28u);
}

TEST_F(Store, MakeIdFormatAndCut) {
  char a[64], b[64];
  // The return value is the length of the whole id, even when the buffer cuts it.
  int la = vt_make_id(a, sizeof a);
  int lb = vt_make_id(b, sizeof b);
  EXPECT_EQ(la, (int)strlen(a));
  EXPECT_STRNE(a, b);
  const char *dash = strchr(a, '-');
  ASSERT_NE(dash, nullptr);
  // The part after the dash is 4 to 8 characters, and the whole id uses only lower-case hex digits
  // and the dash.
  EXPECT_GE(strlen(dash + 1), 4u);
  EXPECT_LE(strlen(dash + 1), 8u);
  EXPECT_EQ(strspn(a, "0123456789abcdef-"), strlen(a));
  (void)lb;
  char small[5];
  // A 5-byte buffer holds 4 characters and a NUL, but the return still reports the full, longer
  // length.
  int full = vt_make_id(small, sizeof small);
  EXPECT_EQ(strlen(small), 4u);
  EXPECT_GT(full, 4);
  // Both ids begin with the time, so two ids made moments apart share their first 4 characters.
  EXPECT_EQ(std::string(small), std::string(a).substr(0, 4)) << "the time comes first";
  // A null buffer of size 0 only measures.
  EXPECT_GT(vt_make_id(nullptr, 0), 0);
}

TEST_F(Store, LogLineGoesToStderr) {
  ::testing::internal::CaptureStderr();
  vt_log("plugin_github", "saved %d file%s", 2, "s");
  vt_log(nullptr, "x");
  // Each line is "[name] message" plus a newline; a null name prints as "connector".
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[plugin_github] saved 2 files\n[connector] x\n");
}
