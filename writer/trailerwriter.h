// Writing the signature trailers that close signed data. The Append forms
// cover the bytes of data from offset from up to the trailer they append;
// the others make the trailer for a digest already taken (a stream's).
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <vector>

#include "writer/signingkey.h"

// 40-byte signature of the MD5 of the bytes, then "KORSignd".
int BinaryTrailer(const uint8_t digest[16], const SigningKey &key, std::vector<uint8_t> *trailer);
int AppendBinaryTrailer(std::vector<uint8_t> &data, size_t from, const SigningKey &key);
// "KORSignA", the signature of the MD5 of the printable bytes as 80 hex
// characters, "KORSignA".
int TextSignatureTrailer(const uint8_t digest[16], const SigningKey &key, std::vector<uint8_t> *trailer);
int AppendTextSignatureTrailer(std::vector<uint8_t> &data, size_t from, const SigningKey &key);
// "KOR_MD5a", the MD5 of the printable bytes as 32 hex characters,
// "KOR_MD5a". Carries no signature.
void TextDigestTrailer(const uint8_t digest[16], std::vector<uint8_t> *trailer);
void AppendTextDigestTrailer(std::vector<uint8_t> &data, size_t from);
