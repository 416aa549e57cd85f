/*
 * Makes and checks Argon2 password hashes in PHC string form. hash_password applies the length
 * rules, draws a salt, runs argon2_raw and joins parameters, salt and output into one string.
 * verify_password takes such a string apart with parse_phc, runs argon2_raw again with the
 * parameters found there and compares the outputs. Because the costs travel in the string,
 * changing the constants affects new hashes only. The one piece of shared state is the dummy hash,
 * which is made once and then only read.
 */
#include "auth/password.h"

#include <argon2.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/err.h>

#include <charconv>
#include <mutex>
#include <vector>

#include "util/text.h"

namespace auth {

namespace {

// The cost of new hashes.
constexpr uint32_t kMemoryKiB = 19'456;
constexpr uint32_t kPasses = 2;
constexpr uint32_t kLanes = 1;
constexpr size_t kSaltBytes = 16;
constexpr size_t kHashBytes = 32;
// Hashes read from a stored string must have an output of this many bytes.
constexpr size_t kMinStoredHash = 10;
// verify_password recomputes as many bytes as the stored hash holds, so this caps the output
// length a string can ask for.
constexpr size_t kMaxStoredHash = 64;

// Any fixed text that passes the rules; the dummy hash made from it never matches (see
// `verify_password`).
constexpr std::string_view kDummyPassword = "tarvo-no-such-account";
// hash_password applies the length rules to the dummy as well: 21 characters lies between 10 and
// 200, while a text outside them would leave the dummy hash empty.
static_assert(kDummyPassword.size() == 21);

// The pattern must contain "{}": without it `find` gives npos and `replace` throws.
std::string fill(std::string_view pattern, size_t n) {
  std::string out(pattern);
  out.replace(out.find("{}"), 2, std::to_string(n));
  return out;
}

std::optional<argon2_type> variant_of(std::string_view algorithm) {
  if (algorithm == "argon2id") return Argon2_id;
  if (algorithm == "argon2i") return Argon2_i;
  if (algorithm == "argon2d") return Argon2_d;
  return std::nullopt;
}

std::optional<uint32_t> decimal(std::string_view text) {
  uint32_t v = 0;
  // Ten digits are enough for any uint32_t. 4294967295 is read, while 4294967296 has ten digits
  // too and is refused by from_chars as out of range.
  if (text.empty() || text.size() > 10) return std::nullopt;
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

// Argon2 over the password with the given parameters; the raw output or the library's text.
util::Result<std::string> argon2_raw(argon2_type type, uint32_t version, uint32_t passes, uint32_t memory,
                                     uint32_t lanes, std::string_view password, std::string_view salt,
                                     size_t out_len) {
  std::string out(out_len, '\0');
  argon2_context ctx{};
  ctx.out = reinterpret_cast<uint8_t*>(out.data());
  ctx.outlen = static_cast<uint32_t>(out.size());
  // The library takes non-const pointers but only reads the password and the salt.
  ctx.pwd = reinterpret_cast<uint8_t*>(const_cast<char*>(password.data()));
  ctx.pwdlen = static_cast<uint32_t>(password.size());
  ctx.salt = reinterpret_cast<uint8_t*>(const_cast<char*>(salt.data()));
  ctx.saltlen = static_cast<uint32_t>(salt.size());
  ctx.t_cost = passes;
  ctx.m_cost = memory;
  ctx.lanes = lanes;
  ctx.threads = lanes;
  ctx.version = version;
  // The default flags do not ask the library to wipe the password after use, which would write
  // through the pointer whose const was cast away above.
  ctx.flags = ARGON2_DEFAULT_FLAGS;
  const int rc = argon2_ctx(&ctx, type);
  if (rc != ARGON2_OK) return util::err(argon2_error_message(rc));
  return out;
}

const std::string& dummy_hash() {
  static std::once_flag once;
  static std::string dummy;
  // A failure leaves the text empty and is not tried again; parse_phc refuses empty text, so
  // verify_password still answers false when no hash is stored.
  std::call_once(once, [] {
    util::Result<std::string> made = hash_password(kDummyPassword);
    if (made) dummy = std::move(made).value();
  });
  return dummy;
}

}  // namespace

util::Status check_password_rules(std::string_view password) {
  const size_t n = util::utf8_count(password);
  if (n < kMinPasswordChars) return util::err(fill("The password needs at least {} characters", kMinPasswordChars));
  if (n > kMaxPasswordChars) return util::err(fill("The password can have at most {} characters", kMaxPasswordChars));
  return {};
}

std::string phc_base64(std::string_view bytes) {
  // EVP_EncodeBlock writes four characters for each three bytes begun, and a closing zero byte,
  // hence the extra 1. For a 16-byte salt that is 24 + 1; the call returns 24, and dropping "=="
  // leaves 22.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  while (!out.empty() && out.back() == '=') out.pop_back();
  return out;
}

std::optional<std::string> phc_unbase64(std::string_view text) {
  // One character left over carries 6 bits, too few for a byte, so no encoding has this length.
  if (text.size() % 4 == 1) return std::nullopt;
  for (char c : text) {
    // EVP_DecodeBlock itself skips leading white space and takes padding, so the strictness comes
    // from this check.
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
    if (!ok) return std::nullopt;
  }
  // A 22-character salt needs 2: the 24 padded characters decode to 18 bytes, and taking off 2
  // gives back 16. The outer remainder turns 4 into 0 when the length is already a multiple of
  // four.
  const size_t pad = (4 - text.size() % 4) % 4;
  std::string padded(text);
  padded.append(pad, '=');
  std::string out(padded.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(padded.data()), static_cast<int>(padded.size()));
  if (n < 0 || static_cast<size_t>(n) < pad) return std::nullopt;
  // The block decoder counts the padding as zero bytes.
  out.resize(static_cast<size_t>(n) - pad);
  return out;
}

std::optional<PhcHash> parse_phc(std::string_view text) {
  if (text.empty() || text.front() != '$') return std::nullopt;
  const std::vector<std::string_view> f = util::split(text.substr(1), '$');
  PhcHash out;
  size_t i = 0;
  out.algorithm = std::string(f[i++]);
  if (out.algorithm.empty()) return std::nullopt;
  // Unpadded base64 has no '=', so a salt cannot be mistaken for the version, or for the parameter
  // field below, when those are left out.
  if (i < f.size() && f[i].substr(0, 2) == "v=") {
    out.version = decimal(f[i].substr(2));
    if (!out.version) return std::nullopt;
    ++i;
  }
  // The parameter field: a comma-separated list of name=value, in any order, each once.
  if (i < f.size() && f[i].find('=') != std::string_view::npos) {
    for (std::string_view pair : util::split(f[i++], ',')) {
      const size_t eq = pair.find('=');
      if (eq == std::string_view::npos) return std::nullopt;
      const std::string_view name = pair.substr(0, eq);
      std::optional<uint32_t>* slot = name == "m" ? &out.memory : name == "t" ? &out.passes : name == "p" ? &out.lanes : nullptr;
      // A filled slot doubles as the mark that its name was seen, so "m=8,m=16" fails the whole
      // string, as does a name other than m, t or p.
      if (!slot || slot->has_value()) return std::nullopt;
      *slot = decimal(pair.substr(eq + 1));
      if (!*slot) return std::nullopt;
    }
  }
  // Salt and hash, and nothing after them.
  if (f.size() - i != 2) return std::nullopt;
  std::optional<std::string> salt = phc_unbase64(f[i]);
  std::optional<std::string> hash = phc_unbase64(f[i + 1]);
  if (!salt || !hash) return std::nullopt;
  out.salt = std::move(*salt);
  out.hash = std::move(*hash);
  return out;
}

util::Result<std::string> hash_password(std::string_view password) {
  // Checked first, so that a refused password costs neither random bytes nor an Argon2 run.
  if (util::Status rules = check_password_rules(password); !rules) return std::move(rules).take_error();
  unsigned char salt[kSaltBytes];
  if (RAND_bytes(salt, sizeof salt) != 1) {
    // OpenSSL may have queued no error; code is then 0 and the fixed text below stands.
    const unsigned long code = ERR_get_error();
    char text[256] = "The system's random source failed";
    if (code != 0) ERR_error_string_n(code, text, sizeof text);
    return util::err(text);
  }
  const std::string_view salt_bytes(reinterpret_cast<const char*>(salt), sizeof salt);
  util::Result<std::string> raw =
      argon2_raw(Argon2_id, ARGON2_VERSION_13, kPasses, kMemoryKiB, kLanes, password, salt_bytes, kHashBytes);
  if (!raw) return std::move(raw).take_error();
  // The literal 19 is ARGON2_VERSION_13 (0x13) in decimal and must change together with the
  // version passed above, or the new hashes would not verify.
  return "$argon2id$v=19$m=" + std::to_string(kMemoryKiB) + ",t=" + std::to_string(kPasses) +
         ",p=" + std::to_string(kLanes) + "$" + phc_base64(salt_bytes) + "$" + phc_base64(*raw);
}

bool verify_password(const std::optional<std::string>& stored, std::string_view password) {
  // Made on the first call whether or not a hash is given.
  const std::string& dummy = dummy_hash();
  std::optional<PhcHash> phc = parse_phc(stored ? *stored : dummy);
  if (!phc) return false;
  const std::optional<argon2_type> type = variant_of(phc->algorithm);
  if (!type) return false;
  const uint32_t version = phc->version.value_or(ARGON2_VERSION_13);
  if (version != ARGON2_VERSION_13 && version != ARGON2_VERSION_10) return false;
  // Missing costs are left at 0, which the hash function refuses.
  if (phc->salt.empty() || phc->hash.size() < kMinStoredHash || phc->hash.size() > kMaxStoredHash) return false;
  // Asking for exactly the stored hash's length gives the comparison below two buffers of equal
  // size.
  util::Result<std::string> raw = argon2_raw(*type, version, phc->passes.value_or(0), phc->memory.value_or(0),
                                             phc->lanes.value_or(0), password, phc->salt, phc->hash.size());
  if (!raw) return false;
  const bool equal = CRYPTO_memcmp(raw->data(), phc->hash.data(), raw->size()) == 0;
  // The dummy's own text does match the dummy hash, so equality alone is not enough. Testing for a
  // stored hash only here, after the Argon2 run, keeps the work the same in both cases.
  return equal && stored.has_value();
}

}  // namespace auth
