// Writing the signature trailers that close signed data. Each covers the
// bytes of data from offset from up to the trailer it appends.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <vector>

#include "writer/signingkey.h"

// 40-byte signature of the MD5 of the bytes, then "KORSignd".
int AppendBinaryTrailer(std::vector<uint8_t> &data, size_t from, const SigningKey &key);
// "KORSignA", the signature of the MD5 of the printable bytes as 80 hex
// characters, "KORSignA".
int AppendTextSignatureTrailer(std::vector<uint8_t> &data, size_t from, const SigningKey &key);
// "KOR_MD5a", the MD5 of the printable bytes as 32 hex characters,
// "KOR_MD5a". Carries no signature.
void AppendTextDigestTrailer(std::vector<uint8_t> &data, size_t from);
