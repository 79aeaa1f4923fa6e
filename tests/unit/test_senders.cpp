/*
 * Tests for the sender allowlist kept as JSON in conn/senders.json under the StoreEnv temp
 * directory. vt_sender_allowed checks a key and, when its create flag is set, adds a pending entry
 * with a six-character pairing code. vt_pairing_lookup turns that code into an approval, and
 * approve, set_field and remove edit entries; each operation loads the whole list and saves it
 * back after a change. The hooks vt_senders_realloc and vt_write_file_midway inject allocation and
 * write failures. They are reset in TearDown so no failure leaks into the next test. The failure
 * tests check that an unreadable, unparsable or partly loaded list is never overwritten.
 */
#include <cstring>
#include <set>
#include <string>

#include "messaging/internal.h"
#include "messaging/messaging.h"
#include "store/store.h"
#include "store_env.h"

namespace fs = std::filesystem;

class Senders : public StoreEnv {
 protected:
  fs::path file() const { return tmp / "conn" / "senders.json"; }

  static bool valid_code(const std::string &c) {
    // 32 characters, leaving out I, O, 0 and 1, so a code has 32^6 possible values.
    static const std::string alphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    if (c.size() != 6) return false;
    for (char ch : c)
      if (alphabet.find(ch) == std::string::npos) return false;
    return true;
  }

  // The destructor frees the items even when an ASSERT returns early.
  struct Loaded {
    vt_sender *items = nullptr;
    size_t count = 0;
    int rc = 0;
    ~Loaded() { vt_senders_free(items); }
  };
  static void load(Loaded &l) { l.rc = vt_senders_load("c", &l.items, &l.count); }

  void TearDown() override {
    // The hooks are restored before the store's own teardown, so the next test starts with real
    // allocation and writes.
    vt_senders_realloc = realloc;
    vt_write_file_midway = nullptr;
    StoreEnv::TearDown();
  }
};

TEST_F(Senders, NullOrEmptyKeyIsNotAllowedAndTouchesNothing) {
  char code[16] = "junk";
  EXPECT_EQ(vt_sender_allowed("c", nullptr, "x", 1, code, sizeof code), 0);
  EXPECT_STREQ(code, "");
  strcpy(code, "junk");
  EXPECT_EQ(vt_sender_allowed("c", "", "x", 1, code, sizeof code), 0);
  EXPECT_STREQ(code, "");
  // The bad key is rejected before any file is created.
  EXPECT_FALSE(fs::exists(file()));
}

TEST_F(Senders, PendingEntryGetsACodeAndKeepsIt) {
  char code[16];
  ASSERT_EQ(vt_sender_allowed("c", "alice@example", "Alice", 1, code, sizeof code), 0);
  EXPECT_TRUE(valid_code(code)) << code;
  std::string first = code;

  char again[16];
  // A repeat call with another label keeps both the first code and the first label, as the load
  // below confirms.
  EXPECT_EQ(vt_sender_allowed("c", "alice@example", "Other label", 1, again, sizeof again), 0);
  EXPECT_EQ(first, again);

  Loaded l;
  load(l);
  ASSERT_EQ(l.rc, 0);
  ASSERT_EQ(l.count, 1u);
  EXPECT_STREQ(l.items[0].key, "alice@example");
  EXPECT_STREQ(l.items[0].label, "Alice");
  EXPECT_EQ(first, l.items[0].code);
  EXPECT_EQ(l.items[0].approved, 0);
  EXPECT_GT(l.items[0].created, 1700000000);

  /* Without the create flag nothing is reported and nothing added. */
  strcpy(again, "junk");
  // Without create, a pending sender is not allowed and its code is not reported.
  EXPECT_EQ(vt_sender_allowed("c", "alice@example", nullptr, 0, again, sizeof again), 0);
  EXPECT_STREQ(again, "");
  EXPECT_EQ(vt_sender_allowed("c", "bob", nullptr, 0, again, sizeof again), 0);
  Loaded l2;
  load(l2);
  EXPECT_EQ(l2.count, 1u);
}

TEST_F(Senders, FileLayoutIsPrettyWithKeysInOrder) {
  vt_sender e[2] = {};
  strcpy(e[0].key, "k1");
  strcpy(e[0].label, "L");
  strcpy(e[0].code, "ABC234");
  e[0].created = 1700000001;
  e[0].approved = 1;
  strcpy(e[1].key, "k2");
  ASSERT_EQ(vt_senders_save("c", e, 2), 0);
  // Four-space indentation, fields always in the order key, label, code, created, approved,
  // booleans as true/false and no trailing newline.
  EXPECT_EQ(slurp(file()),
            "[\n"
            "    {\n"
            "        \"key\": \"k1\",\n"
            "        \"label\": \"L\",\n"
            "        \"code\": \"ABC234\",\n"
            "        \"created\": 1700000001,\n"
            "        \"approved\": true\n"
            "    },\n"
            "    {\n"
            "        \"key\": \"k2\",\n"
            "        \"label\": \"\",\n"
            "        \"code\": \"\",\n"
            "        \"created\": 0,\n"
            "        \"approved\": false\n"
            "    }\n"
            "]");
  ASSERT_EQ(vt_senders_save("c", nullptr, 0), 0);
  EXPECT_EQ(slurp(file()), "[]");
}

TEST_F(Senders, PairingIgnoresCaseApprovesAndReturnsTheKey) {
  char code[16];
  vt_sender_allowed("c", "other", nullptr, 1, code, sizeof code);
  vt_sender_allowed("c", "+15551234", "Phone", 1, code, sizeof code);
  std::string lower = code;
  // Lowercasing the code shows that lookup ignores case.
  for (char &ch : lower) ch = (char)tolower((unsigned char)ch);

  char key[64] = "junk";
  // A miss clears the key buffer. Empty and null codes miss too.
  EXPECT_EQ(vt_pairing_lookup("c", "NOPE99", key, sizeof key), 0);
  EXPECT_STREQ(key, "");
  EXPECT_EQ(vt_pairing_lookup("c", "", key, sizeof key), 0);
  EXPECT_EQ(vt_pairing_lookup("c", nullptr, key, sizeof key), 0);

  ASSERT_EQ(vt_pairing_lookup("c", lower.c_str(), key, sizeof key), 1);
  EXPECT_STREQ(key, "+15551234");
  // Once paired, the key is allowed, while the other sender stays pending.
  EXPECT_EQ(vt_sender_allowed("c", "+15551234", nullptr, 1, code, sizeof code), 1);
  EXPECT_EQ(vt_sender_allowed("c", "other", nullptr, 0, nullptr, 0), 0);

  Loaded l;
  load(l);
  ASSERT_EQ(l.count, 2u);
  // Entries keep the order they were added in, so items[1] is the paired sender.
  EXPECT_STRNE(l.items[1].code, "") << "the code stays on the approved entry";
}

TEST_F(Senders, ApproveRevokeAndRemove) {
  char code[16];
  vt_sender_allowed("c", "a", nullptr, 1, code, sizeof code);
  std::string a_code = code;
  vt_sender_allowed("c", "b", nullptr, 1, code, sizeof code);

  EXPECT_EQ(vt_sender_approve("c", "a"), 0);
  EXPECT_EQ(vt_sender_allowed("c", "a", nullptr, 0, nullptr, 0), 1);
  EXPECT_EQ(vt_sender_allowed("c", "A", nullptr, 0, nullptr, 0), 0) << "keys compare exactly";

  /* Value 0 turns an approved sender back into a pending one with its code. */
  EXPECT_EQ(vt_sender_set_field("c", "a", 0, 0), 0);
  // After the revoke, the create call reports the old code rather than drawing a new one.
  EXPECT_EQ(vt_sender_allowed("c", "a", nullptr, 1, code, sizeof code), 0);
  EXPECT_EQ(a_code, code);

  EXPECT_EQ(vt_sender_remove("c", "a"), 0);
  // Removing a key that is no longer listed returns -1.
  EXPECT_EQ(vt_sender_remove("c", "a"), -1);
  Loaded l;
  load(l);
  ASSERT_EQ(l.count, 1u);
  EXPECT_STREQ(l.items[0].key, "b");
}

TEST_F(Senders, ApprovingAnUnlistedKeyFailsButWritesTheFile) {
  EXPECT_EQ(vt_sender_approve("c", "ghost"), -1);
  // With no file, the load gives an empty list, and that list is still saved before the failure is
  // reported.
  EXPECT_EQ(slurp(file()), "[]");
}

TEST_F(Senders, RemoveDropsEveryEntryOfTheKey) {
  fs::create_directories(tmp / "conn");
  // Two entries share key x with different fields, and both must go.
  spill(file(), R"([{"key":"x","code":"AAAAAA"},{"key":"y"},{"key":"x","approved":true}])");
  EXPECT_EQ(vt_sender_remove("c", "x"), 0);
  Loaded l;
  load(l);
  ASSERT_EQ(l.count, 1u);
  EXPECT_STREQ(l.items[0].key, "y");
}

TEST_F(Senders, LenientReadingOfEntries) {
  fs::create_directories(tmp / "conn");
  std::string long_key(VT_SENDER_KEY_SIZE, 'k');
  // Skipped entries: non-objects, and entries with a missing, empty or non-string key. A key of
  // VT_SENDER_KEY_SIZE characters is also skipped because it leaves no room for the terminator.
  // Kept entries: "num", with its wrongly typed fields defaulted; "ok", with a negative time and
  // an unknown field; and "big", despite its out-of-range time.
  spill(file(), "[1, \"s\", null, {\"label\":\"no key\"}, {\"key\":\"\"}, {\"key\":5},"
                " {\"key\":\"" + long_key + "\",\"approved\":true},"
                " {\"key\":\"num\",\"approved\":1,\"created\":12.5,\"label\":7,\"code\":\"ABCDEFGHJKLMNP\"},"
                " {\"key\":\"ok\",\"approved\":true,\"created\":-5,\"extra\":1},"
                " {\"key\":\"big\",\"created\":18446744073709551615}]");
  Loaded l;
  load(l);
  ASSERT_EQ(l.rc, 0);
  ASSERT_EQ(l.count, 3u);
  EXPECT_STREQ(l.items[0].key, "num");
  EXPECT_EQ(l.items[0].approved, 0) << "only true approves";
  EXPECT_EQ(l.items[0].created, 0) << "a real number reads as 0";
  EXPECT_STREQ(l.items[0].label, "");
  // The over-long code keeps only its first 11 characters.
  EXPECT_STREQ(l.items[0].code, "ABCDEFGHJKL") << "cut to the field";
  EXPECT_STREQ(l.items[1].key, "ok");
  EXPECT_EQ(l.items[1].approved, 1);
  EXPECT_EQ(l.items[1].created, -5);
  EXPECT_STREQ(l.items[2].key, "big");
  /* A key too long for the field is never cut into a different sender. */
  EXPECT_EQ(vt_sender_allowed("c", std::string(VT_SENDER_KEY_SIZE - 1, 'k').c_str(), nullptr, 0, nullptr, 0), 0);
}

TEST_F(Senders, UnparsableFileIsAFailureAndStaysAsItIs) {
  fs::create_directories(tmp / "conn");
  // A trailing comma, an empty file, an unterminated array and a lone three-byte prefix must each
  // fail to load, and every write path must then refuse.
  for (const char *bad : {"[{\"key\":\"a\",\"approved\":true},]", "", "[1,2", "\xEF\xBB\xBF"}) {
    spill(file(), bad);
    Loaded l;
    load(l);
    EXPECT_EQ(l.rc, -1) << bad;
    EXPECT_EQ(l.count, 0u) << bad;
    char code[16] = "junk";
    EXPECT_EQ(vt_sender_allowed("c", "new", nullptr, 1, code, sizeof code), 0) << bad;
    EXPECT_STREQ(code, "") << bad;
    EXPECT_EQ(vt_sender_approve("c", "a"), -1) << bad;
    // Even saving an empty list refuses while the existing file cannot be parsed, so a broken file
    // is never clobbered.
    EXPECT_EQ(vt_senders_save("c", nullptr, 0), -1) << bad;
    EXPECT_EQ(slurp(file()), bad);
  }
}

TEST_F(Senders, RootThatIsNoListReadsAsEmptyAndIsReplaced) {
  fs::create_directories(tmp / "conn");
  // Valid JSON that is not an array reads as an empty list, and the next change overwrites it.
  spill(file(), "{\"key\":\"a\"}");
  Loaded l;
  load(l);
  EXPECT_EQ(l.rc, 0);
  EXPECT_EQ(l.count, 0u);
  char code[16];
  EXPECT_EQ(vt_sender_allowed("c", "new", nullptr, 1, code, sizeof code), 0);
  EXPECT_TRUE(valid_code(code));
  Loaded again;
  load(again);
  ASSERT_EQ(again.count, 1u);
  EXPECT_STREQ(again.items[0].key, "new");
}

TEST_F(Senders, KeyLongerThanTheFieldIsRefused) {
  char code[16] = "junk";
  std::string longest(VT_SENDER_KEY_SIZE - 1, 'a');
  std::string too_long(VT_SENDER_KEY_SIZE, 'a');
  // A key of VT_SENDER_KEY_SIZE characters is refused without creating the file. One character
  // shorter fits with its terminator and works from pairing code through approval.
  EXPECT_EQ(vt_sender_allowed("c", too_long.c_str(), nullptr, 1, code, sizeof code), 0);
  EXPECT_STREQ(code, "");
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_EQ(vt_sender_allowed("c", longest.c_str(), nullptr, 1, code, sizeof code), 0);
  EXPECT_TRUE(valid_code(code));
  EXPECT_EQ(vt_sender_approve("c", longest.c_str()), 0);
  EXPECT_EQ(vt_sender_allowed("c", longest.c_str(), nullptr, 1, code, sizeof code), 1);
}

TEST_F(Senders, CodesAreDrawnFreshForEverySender) {
  std::set<std::string> codes;
  for (int i = 0; i < 40; i++) {
    char code[16];
    vt_sender_allowed("c", ("s" + std::to_string(i)).c_str(), nullptr, 1, code, sizeof code);
    ASSERT_TRUE(valid_code(code)) << code;
    codes.insert(code);
  }
  /* 40 draws from 32^6 codes: a repeat means the codes are not random. */
  EXPECT_EQ(codes.size(), 40u);
  char small[4];
  // A 4-byte buffer receives the first 3 code characters.
  vt_sender_allowed("c", "tiny", nullptr, 1, small, sizeof small);
  EXPECT_EQ(strlen(small), 3u) << "cut to the buffer like every text";
}

static int g_grows_left;
// With g_grows_left at 1, the first call succeeds and drops the counter to 0, and every later call
// returns null.
static void *failing_realloc(void *p, size_t n) {
  if (g_grows_left-- <= 0) return nullptr;
  return realloc(p, n);
}

TEST_F(Senders, ListThatCannotBeReadWholeIsNeverSavedBack) {
  fs::create_directories(tmp / "conn");
  std::string text = "[";
  for (int i = 0; i < 40; i++) text += std::string(i ? "," : "") + "{\"key\":\"k" + std::to_string(i) + "\"}";
  text += "]";
  spill(file(), text);
  std::string before = slurp(file());

  g_grows_left = 1; /* the first 16 entries fit, growing to 32 fails */
  vt_senders_realloc = failing_realloc;
  Loaded l;
  load(l);
  // A partly read list is a failure with nothing returned, not the first 16 entries.
  EXPECT_EQ(l.rc, -1);
  EXPECT_EQ(l.items, nullptr);
  EXPECT_EQ(l.count, 0u);

  // The allowance is reset before each call because each call loads the list afresh.
  g_grows_left = 1;
  EXPECT_EQ(vt_sender_approve("c", "k0"), -1);
  g_grows_left = 1;
  EXPECT_EQ(vt_sender_remove("c", "k39"), -1);
  g_grows_left = 1;
  char code[16];
  EXPECT_EQ(vt_sender_allowed("c", "newcomer", nullptr, 1, code, sizeof code), 0);
  g_grows_left = 1;
  EXPECT_EQ(vt_pairing_lookup("c", "AAAAAA", nullptr, 0), 0);
  // No operation saved the truncated list back.
  EXPECT_EQ(slurp(file()), before);

  /* Growing by the new pending entry fails: the file stays as it was. */
  vt_senders_realloc = realloc;
  spill(file(), "[{\"key\":\"k\"}]");
  before = slurp(file());
  g_grows_left = 1;
  vt_senders_realloc = failing_realloc;
  EXPECT_EQ(vt_sender_allowed("c", "newcomer", nullptr, 1, code, sizeof code), 0);
  EXPECT_STREQ(code, "");
  EXPECT_EQ(slurp(file()), before);
}

TEST_F(Senders, UnreadableFileIsAFailureNotAnEmptyList) {
  /* A directory where the file should be cannot be read. */
  fs::create_directories(file());
  Loaded l;
  load(l);
  EXPECT_EQ(l.rc, -1);
  EXPECT_EQ(vt_sender_approve("c", "x"), -1);
  // The directory is left in place, not replaced by a file.
  EXPECT_TRUE(fs::is_directory(file()));
}

// Installed as vt_write_file_midway. Returning -1 makes each save fail partway through.
static int refuse_write(const char *) { return -1; }

TEST_F(Senders, ChangesThatCannotBeSavedAreNotReportedAsDone) {
  char code[16];
  ASSERT_EQ(vt_sender_allowed("c", "a", nullptr, 1, code, sizeof code), 0);
  ASSERT_TRUE(valid_code(code));
  std::string before = slurp(file());

  vt_write_file_midway = refuse_write;
  char key[64] = "junk";
  // Pairing reports no match and clears the key when the approval cannot be stored.
  EXPECT_EQ(vt_pairing_lookup("c", code, key, sizeof key), 0) << "the approval was never stored";
  EXPECT_STREQ(key, "");
  EXPECT_EQ(vt_sender_approve("c", "a"), -1);
  EXPECT_EQ(vt_sender_remove("c", "a"), -1);
  vt_write_file_midway = nullptr;
  // All three failed saves left the file byte-for-byte as before.
  EXPECT_EQ(slurp(file()), before);
  EXPECT_EQ(vt_sender_allowed("c", "a", nullptr, 0, nullptr, 0), 0);

  /* The code was not used up: once saving works, it pairs. */
  EXPECT_EQ(vt_pairing_lookup("c", code, key, sizeof key), 1);
  EXPECT_STREQ(key, "a");
  EXPECT_EQ(vt_sender_allowed("c", "a", nullptr, 0, nullptr, 0), 1);
}
