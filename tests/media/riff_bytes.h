#pragma once
// Byte-level builders for RIFF fixtures: every file a test reads or expects is spelt out
// here from the published layout, never produced by the code under test.

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace riffbytes {

using Bytes = std::vector<std::uint8_t>;

inline void Put16(Bytes& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void Put32(Bytes& b, std::uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}
inline void PutText(Bytes& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }
inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A chunk with the given size field (default: the body's length) and a pad byte after an
// odd body.
inline Bytes Chunk(const std::string& id, const Bytes& body, std::int64_t sizeField = -1) {
  Bytes b;
  PutText(b, id);
  Put32(b, static_cast<std::uint32_t>(sizeField < 0 ? body.size() : sizeField));
  b.insert(b.end(), body.begin(), body.end());
  if (body.size() % 2 != 0) b.push_back(0);
  return b;
}

// "RIFF" size form, then the chunks; the size field defaults to what follows it.
inline Bytes Riff(const std::string& form, const Bytes& chunks, std::int64_t sizeField = -1) {
  Bytes body;
  PutText(body, form);
  body.insert(body.end(), chunks.begin(), chunks.end());
  Bytes b;
  PutText(b, "RIFF");
  Put32(b, static_cast<std::uint32_t>(sizeField < 0 ? body.size() : sizeField));
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

struct Format {
  std::uint16_t tag = 1;
  std::uint16_t channels = 1;
  std::uint32_t rate = 8000;
  std::uint32_t byteRate = 8000;
  std::uint16_t blockAlign = 1;
  std::uint16_t bits = 8;
};

inline Format Pcm(std::uint16_t bits, std::uint16_t channels, std::uint32_t rate) {
  const std::uint16_t align = static_cast<std::uint16_t>(bits / 8 * channels);
  return {1, channels, rate, rate * align, align, bits};
}

// A "fmt " body: 16 bytes, or 18 + extra when a cbSize is given.
inline Bytes FmtBody(const Format& f, const Bytes* extra = nullptr, int cbSizeField = -1) {
  Bytes b;
  Put16(b, f.tag);
  Put16(b, f.channels);
  Put32(b, f.rate);
  Put32(b, f.byteRate);
  Put16(b, f.blockAlign);
  Put16(b, f.bits);
  if (extra != nullptr || cbSizeField >= 0) {
    Put16(b, static_cast<std::uint32_t>(cbSizeField >= 0 ? cbSizeField : extra->size()));
    if (extra != nullptr) b.insert(b.end(), extra->begin(), extra->end());
  }
  return b;
}

// A LIST INFO chunk of (id, text) pairs, each text written with its terminating zero.
inline Bytes InfoList(const std::vector<std::pair<std::string, std::string>>& texts) {
  Bytes body;
  PutText(body, "INFO");
  for (const auto& [id, text] : texts) {
    Bytes t(text.begin(), text.end());
    t.push_back(0);
    const Bytes c = Chunk(id, t);
    body.insert(body.end(), c.begin(), c.end());
  }
  return Chunk("LIST", body);
}

inline Bytes DispChunk(std::uint32_t clipboardFormat, const Bytes& data) {
  Bytes body;
  Put32(body, clipboardFormat);
  body.insert(body.end(), data.begin(), data.end());
  return Chunk("DISP", body);
}

inline Bytes ReadFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFile(const std::string& name, const Bytes& bytes) {
  std::ofstream out(name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace riffbytes
