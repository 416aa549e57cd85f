/*
 * Tests pieces of text that can be joined into one answer, either plain or as a single gzip
 * stream. Most tests join pieces with join_text() or join_gzip(), read the compressed form back
 * through gunzip() and compare it with the plain concatenation. Lazy pieces take a callback that
 * counts its calls, which shows that the text is made once however many answers or threads ask for
 * it. The last test goes through pieces_reply(), where the request's headers and the length of the
 * text decide whether the answer is compressed.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "hub/pieces.h"

namespace {

// What a gzip reader makes of the bytes; none when they are not one whole, valid stream.
std::optional<std::string> gunzip(const std::string& bytes) {
  // Adding 16 to the window bits makes zlib accept only the gzip wrapper, and 15 is the largest
  // window.
  z_stream z{};
  if (inflateInit2(&z, 16 + 15) != Z_OK) return std::nullopt;
  std::string out;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  int rc = Z_OK;
  char buffer[1 << 15];
  // Each round drains up to 32768 bytes. Input that is cut short ends the loop as well, since
  // inflate() reports Z_BUF_ERROR once it can make no progress.
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - z.avail_out);
  }
  // Bytes left over after the end of the stream count as failure, so an answer made of several
  // gzip streams in a row would be refused, not read as its first part.
  const bool whole = rc == Z_STREAM_END && z.avail_in == 0;
  inflateEnd(&z);
  if (!whole) return std::nullopt;
  return out;
}

// Bytes that hardly compress, and the same ones for the same seed, so a test can build its
// expected text by calling this again.
std::string noise(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(random() & 0xff);
  return out;
}

TEST(Pieces, GzipOfJoinedPiecesReadsBackAsTheirText) {
  const std::string json(200'000, 'x');
  struct Case {
    const char* name;
    std::vector<std::string> texts;
  };
  const std::vector<Case> cases = {
      {"nothing", {}},
      {"one empty piece", {""}},
      {"short pieces and empty ones", {"{\"a\":", "", "[1,2]", ",", "\"é\"}"}},
      {"long repetitive and random pieces", {json, noise(70'000, 1), ",", json, noise(3, 2)}},
  };
  for (const Case& c : cases) {
    std::vector<hub::PieceRef> pieces;
    for (const std::string& t : c.texts) pieces.push_back(hub::piece(t));
    std::string text;
    for (const std::string& t : c.texts) text += t;
    EXPECT_EQ(hub::join_text(pieces), text) << c.name;
    EXPECT_EQ(gunzip(hub::join_gzip(pieces)), text) << c.name;
  }
}

TEST(Pieces, APieceIsMadeOnceAndKeptForEveryAnswer) {
  int made = 0;
  auto lazy = std::make_shared<const hub::Piece>([&made] {
    ++made;
    return std::string(5000, 'y');
  });
  EXPECT_EQ(made, 0) << "nothing is made before it is asked for";
  // The same lazy piece sits between different neighbours in the two answers, so its stored form
  // cannot depend on what comes before it.
  const std::vector<hub::PieceRef> first = {hub::piece("["), lazy, hub::piece("]")};
  const std::vector<hub::PieceRef> second = {hub::piece("{\"k\":"), lazy, hub::piece("}")};
  EXPECT_EQ(gunzip(hub::join_gzip(first)), "[" + std::string(5000, 'y') + "]");
  EXPECT_EQ(gunzip(hub::join_gzip(second)), "{\"k\":" + std::string(5000, 'y') + "}");
  EXPECT_EQ(made, 1);
}

TEST(Pieces, ThreadsAskingAtOnceWaitForTheOneThatMakesThePiece) {
  for (int round = 0; round < 20; ++round) {
    std::atomic<int> made = 0;
    auto lazy = std::make_shared<const hub::Piece>([&made] {
      ++made;
      return std::string(40'000, 'w') + noise(2'000, 5);
    });
    // Sized before the threads start: each one writes only its own element, so no lock is needed,
    // and the vector is read only after every join.
    std::vector<std::string> seen(8);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < seen.size(); ++t)
      threads.emplace_back([&, t] { seen[t] = hub::join_gzip({hub::piece("["), lazy, hub::piece("]")}); });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(made, 1);
    for (const std::string& s : seen) EXPECT_EQ(gunzip(s), "[" + std::string(40'000, 'w') + noise(2'000, 5) + "]");
  }
}

TEST(Pieces, ShortPiecesPackedOneAfterAnotherOnAThreadStayApart) {
  // Short pieces share one reset stream per thread: nothing of one may leak into the next.
  std::vector<hub::PieceRef> pieces;
  std::string text;
  for (int i = 0; i < 300; ++i) {
    // Every seventh piece is noise of i bytes, the others repeat one letter i % 50 times: i = 27
    // gives 27 times "b", while i = 0 and i = 50 give empty pieces.
    const size_t size = static_cast<size_t>(i);
    const std::string t = i % 7 == 0 ? noise(size, static_cast<unsigned>(i))
                                     : std::string(size % 50, static_cast<char>('a' + i % 26));
    pieces.push_back(hub::piece(t));
    text += t;
    // Checking each piece alone first names the index that broke; the join after the loop then
    // covers all 300 together.
    ASSERT_EQ(gunzip(hub::join_gzip({pieces.back()})), t) << i;
  }
  EXPECT_EQ(gunzip(hub::join_gzip(pieces)), text);
}

TEST(Pieces, APieceKeptOnlyDeflatedGivesBackItsText) {
  for (const std::string& text : {std::string(), std::string("x"), std::string(300'000, 'q') + noise(100'000, 4)}) {
    auto lazy = std::make_shared<const hub::Piece>([&text] { return text; });
    EXPECT_EQ(lazy->size(), text.size());
    EXPECT_EQ(lazy->text(), text);
    EXPECT_EQ(lazy->text(), text) << "asked twice";
  }
}

TEST(Pieces, APieceAnswersTheSamePlainOrCompressedWhicheverComesFirst) {
  // A made piece keeps its text until a compressed answer first needs it deflated, then only
  // the deflated bytes: every order of asking, and threads asking both ways at once, see the
  // one text made once.
  const std::string text = std::string(60'000, 'p') + noise(9'000, 6);
  // Each letter is one question put to the same piece: p for plain, g for gzip, s for its size.
  // The last entry is a label that picks the threaded branch, not a sequence.
  for (const char* order : {"ppgg", "gpgp", "pgpg", "sgps", "mixed threads"}) {
    std::atomic<int> made = 0;
    auto lazy = std::make_shared<const hub::Piece>([&] {
      ++made;
      return text;
    });
    auto ask = [&](char how) {
      if (how == 'p') {
        EXPECT_EQ(hub::join_text({hub::piece("["), lazy}), "[" + text) << order;
      } else if (how == 'g') {
        EXPECT_EQ(gunzip(hub::join_gzip({lazy, hub::piece("]")})), text + "]") << order;
      } else {
        EXPECT_EQ(lazy->size(), text.size()) << order;
      }
    };
    if (std::string_view(order) == "mixed threads") {
      std::vector<std::thread> threads;
      // Odd t asks for gzip and even t for plain, four threads each.
      for (int t = 0; t < 8; ++t) threads.emplace_back([&, t] { ask(t % 2 ? 'g' : 'p'); });
      for (std::thread& t : threads) t.join();
    } else {
      for (const char* how = order; *how; ++how) ask(*how);
    }
    EXPECT_EQ(made, 1) << order;
  }
}

TEST(Pieces, AnswerIsCompressedOnlyForClientsThatTakeGzipAndWhenLongEnough) {
  struct Case {
    const char* name;
    std::string accept;
    size_t size;
    bool gzip;
  };
  const Case cases[] = {
      {"takes gzip", "gzip, br", 5000, true},
      {"takes anything", "*", 5000, true},
      {"refuses gzip", "gzip;q=0", 5000, false},
      {"says nothing", "", 5000, false},
      {"too short to be worth it", "gzip", 100, false},
  };
  for (const Case& c : cases) {
    hub::Request request;
    // An empty accept leaves the header out altogether instead of sending it with an empty value.
    if (!c.accept.empty()) request.headers.emplace_back("Accept-Encoding", c.accept);
    // A kept text between a piece kept only deflated and a short one.
    const std::string long_part = noise(c.size / 2, 3);
    // For size 5000 this is 2500 bytes of noise, 2500 times "z" and the two brackets, 5002 bytes
    // in all.
    const std::string text = "[" + long_part + std::string(c.size - long_part.size(), 'z') + "]";
    auto lazy = std::make_shared<const hub::Piece>([&long_part] { return long_part; });
    const std::vector<hub::PieceRef> pieces = {hub::piece("["), lazy,
                                               hub::piece(std::string(c.size - long_part.size(), 'z') + "]")};
    hub::Reply reply = hub::pieces_reply(request, 200, pieces);
    EXPECT_EQ(reply.status, 200) << c.name;
    EXPECT_EQ(reply.content_type, "application/json") << c.name;
    // Looks only at the first header, so Content-Encoding has to come first in the reply.
    const bool zipped = !reply.headers.empty() && reply.headers[0] == hub::Header{"Content-Encoding", "gzip"};
    EXPECT_EQ(zipped, c.gzip) << c.name;
    EXPECT_EQ(zipped ? gunzip(reply.text()) : std::optional<std::string>(reply.text()), text) << c.name;
  }
}

}  // namespace
