/*
 * Checks SHA-256 hex digests of the empty input and "abc" against known values, and that hashing
 * in pieces gives the same digest as hashing at once.
 */
#include "base_core/sha256.hpp"

#include <gtest/gtest.h>

namespace {

TEST(Sha256, KnownDigestsWholeAndInPieces) {
  EXPECT_EQ(base_core::sha256_hex(std::string_view()),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(base_core::sha256_hex(std::string_view("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  base_core::Sha256 pieces;
  pieces.update(std::string_view("a"));
  // An empty piece must leave the digest unchanged.
  pieces.update(std::string_view());
  pieces.update(std::string_view("bc"));
  EXPECT_EQ(pieces.hex(), base_core::sha256_hex(std::string_view("abc")));
}

}  // namespace
