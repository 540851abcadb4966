/*
 * Splits PEM text into labelled DER blocks, writes DER back out as PEM, and saves a key pair as
 * PEM text. The private key is encrypted as PKCS#8 through EncryptPkcs8 when a passphrase is
 * given.
 */
#include "writer/pem.h"

#include <cryptopp/base64.h>
#include <cryptopp/filters.h>

#include "common/status.h"
#include "writer/keycrypt.h"

std::vector<PemBlock> PemBlocks(const std::string &text) {
  const std::string begin = "-----BEGIN ", dashes = "-----";
  std::vector<PemBlock> blocks;
  size_t at = 0;
  for (;;) {
    size_t start = text.find(begin, at);
    if (start == std::string::npos) break;
    start += begin.size();
    size_t labelEnd = text.find(dashes, start);
    // A BEGIN with no closing dashes, or a block with no matching END, ends the scan; blocks found
    // before it are kept.
    if (labelEnd == std::string::npos) break;
    PemBlock block;
    block.label = text.substr(start, labelEnd - start);
    size_t bodyStart = labelEnd + dashes.size();
    // The END line must repeat the BEGIN label exactly.
    std::string end = "-----END " + block.label + dashes;
    size_t bodyEnd = text.find(end, bodyStart);
    if (bodyEnd == std::string::npos) break;
    std::string body = text.substr(bodyStart, bodyEnd - bodyStart);
    // Header lines ("Name: value") come before a blank line.
    size_t colon = body.find(':');
    if (colon != std::string::npos) {
      // A block counts as encrypted only when both "Proc-Type" and "ENCRYPTED" appear in its body.
      block.encrypted = body.find("ENCRYPTED") != std::string::npos && body.find("Proc-Type") != std::string::npos;
      size_t blank = body.find("\n\n");
      if (blank == std::string::npos) blank = body.find("\r\n\r\n");
      // With no blank line after the headers the body is dropped, and the block's der comes out
      // empty.
      body = blank == std::string::npos ? std::string() : body.substr(blank);
    }
    CryptoPP::StringSource(body, true, new CryptoPP::Base64Decoder(new CryptoPP::StringSink(block.der)));
    blocks.push_back(block);
    at = bodyEnd + end.size();
  }
  return blocks;
}

std::string Pem(const std::string &label, const std::string &der) {
  std::string body;
  // The base64 is broken into lines of 64 characters.
  CryptoPP::StringSource(der, true, new CryptoPP::Base64Encoder(new CryptoPP::StringSink(body), true, 64));
  // Guarantees that the END line starts on a line of its own.
  if (!body.empty() && body.back() != '\n') body += '\n';
  return "-----BEGIN " + label + "-----\n" + body + "-----END " + label + "-----\n";
}

int KeyPairPem(const CryptoPP::CryptoMaterial &privateKey, const CryptoPP::CryptoMaterial &publicKey,
               const std::string *passphrase, std::string *privatePem, std::string *publicPem, std::string *error) {
  try {
    std::string privateDer, publicDer;
    CryptoPP::StringSink privateSink(privateDer), publicSink(publicDer);
    privateKey.Save(privateSink);
    publicKey.Save(publicSink);
    if (passphrase) {
      std::string encrypted;
      // EncryptPkcs8 sets *error itself; its status is replaced by kErrFileInvalid.
      if (EncryptPkcs8(privateDer, *passphrase, &encrypted, error) != kOk) return kErrFileInvalid;
      *privatePem = Pem("ENCRYPTED PRIVATE KEY", encrypted);
    } else {
      *privatePem = Pem("PRIVATE KEY", privateDer);
    }
    *publicPem = Pem("PUBLIC KEY", publicDer);
  } catch (const CryptoPP::Exception &e) {
    *error = e.what();
    return kErrFileInvalid;
  }
  return kOk;
}
