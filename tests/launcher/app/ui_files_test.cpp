/*
 * Traces a request path through a table of Brotli-compressed files to the response: lookup with
 * its fallbacks, decompression, content type and the security policy sent with HTML. The tables
 * are built in memory, so nothing depends on a real build of the interface. The policy text and
 * the type table are also checked on their own.
 */
#include "launcher/app/ui_files.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <deque>

using namespace vorn;

namespace {

// A small table built in the test, compressed as the build tool stores it.
struct Table {
  // A deque leaves its elements where they are when it grows at the end, and the entries in files
  // point at these bytes. In a vector, growth would move the strings, and short ones stored inside
  // the string object would change address.
  std::deque<std::string> blobs;
  // The data pointers lead into blobs of this same object, so a copied Table would still point at
  // the original's bytes.
  std::vector<EmbeddedFile> files;
  void add(std::string_view path, const std::string& raw) {
    std::string out(BrotliEncoderMaxCompressedSize(raw.size()) + 16, '\0');
    // Goes in as the room available and comes back as the number of bytes written, which is why
    // out is cut to it afterwards.
    std::size_t size = out.size();
    BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, raw.size(),
                          reinterpret_cast<const uint8_t*>(raw.data()), &size,
                          reinterpret_cast<uint8_t*>(out.data()));
    out.resize(size);
    // Stored before the entry is made, because the entry must point at the lasting copy and not at
    // the local string, which ends with this call.
    blobs.push_back(out);
    files.push_back(
        {path, reinterpret_cast<const unsigned char*>(blobs.back().data()), blobs.back().size()});
  }
};

// Returns the first value under exactly this name, case included. An absent header and an empty
// one both give "".
std::string header(const UiResponse& r, std::string_view name) {
  for (const auto& [k, v] : r.headers)
    if (k == name) return v;
  return "";
}

}  // namespace

TEST(UiFiles, LookupAndFallbacks) {
  Table t;
  t.add("/index.html", "<html>entry</html>");
  t.add("/_app/version.json", "{\"version\":\"1\"}");
  t.add("/_app/immutable/entry/app.js", "export {}");
  t.add("/docs/index.html", "<html>docs</html>");
  t.add("/logo.png", "png");
  struct Case {
    const char* request;
    const char* want;  // nullptr: no entry
  };
  // The query is cut off, an empty path counts as "/", and a folder path finds its index.html.
  // Escapes are decoded: %6C is "l", so "/%6Cogo.png" finds the logo. Other unknown paths get the
  // entry page, which lets a page route such as /instances/browse load, but below /_app/immutable/
  // a miss stays a miss, so a script or style request is not answered with HTML.
  const Case cases[] = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/index.html", "/index.html"},
      {"/_app/version.json", "/_app/version.json"},
      {"/_app/version.json?x=1", "/_app/version.json"},
      {"/_app/immutable/entry/app.js", "/_app/immutable/entry/app.js"},
      {"/docs", "/docs/index.html"},
      {"/docs/", "/docs/index.html"},
      {"/instances/browse", "/index.html"},
      {"/instances/browse?row=a&label=b", "/index.html"},
      {"/nope.png", "/index.html"},
      {"/%6Cogo.png", "/logo.png"},
      {"/_app/immutable/none.js", nullptr},
      {"/_app/immutable/chunks/gone.css", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    const EmbeddedFile* f = find_ui_file(t.files, c.request);
    if (!c.want) {
      EXPECT_EQ(f, nullptr);
    } else {
      ASSERT_NE(f, nullptr);
      EXPECT_EQ(f->path, c.want);
    }
  }
}

TEST(UiFiles, ServesDecompressedBytesWithTypesAndThePolicy) {
  Table t;
  t.add("/index.html", "<html>entry</html>");
  t.add("/_app/version.json", "{\"version\":\"1\"}");
  t.add("/_app/immutable/entry/app.js", "export {}");
  const std::string_view hashes[] = {"'sha256-AAAA'", "'sha256-BBBB'"};
  const EmbeddedUi ui{t.files, hashes};

  const UiResponse root = serve_ui_file(ui, "/");
  const UiResponse index = serve_ui_file(ui, "/index.html");
  EXPECT_EQ(root.status, 200);
  EXPECT_EQ(root.body, "<html>entry</html>");
  EXPECT_EQ(root.body, index.body);
  EXPECT_EQ(root.content_type, "text/html; charset=utf-8");
  EXPECT_EQ(header(root, "Content-Security-Policy"), content_security_policy(hashes));

  const UiResponse version = serve_ui_file(ui, "/_app/version.json");
  EXPECT_EQ(version.content_type, "application/json");
  // The policy goes with the HTML page; the JSON answer has none, which the helper gives as "".
  EXPECT_EQ(header(version, "Content-Security-Policy"), "");

  const UiResponse script = serve_ui_file(ui, "/_app/immutable/entry/app.js");
  EXPECT_EQ(script.content_type, "text/javascript; charset=utf-8");
  EXPECT_EQ(script.body, "export {}");

  const UiResponse missing = serve_ui_file(ui, "/_app/immutable/none.js");
  EXPECT_EQ(missing.status, 404);
  EXPECT_TRUE(missing.body.empty());

  // Broken stored data is a 404, never garbage.
  const unsigned char junk[] = {1, 2, 3, 4, 5};
  // The path exists in this table, so the 404 comes from the failed decompression and not from the
  // lookup.
  const EmbeddedFile bad[] = {{"/index.html", junk, sizeof junk}};
  EXPECT_EQ(serve_ui_file(EmbeddedUi{bad, {}}, "/").status, 404);
}

// The whole text is compared, so a change to any directive shows. The hashes follow 'self' in
// script-src, each after one space, and with no hashes the result must equal the constant exactly,
// with no stray space left behind.
TEST(UiFiles, PolicyAddsTheHashesToScriptSrc) {
  const std::string_view hashes[] = {"'sha256-AAAA'", "'sha256-BBBB'"};
  const std::string p = content_security_policy(hashes);
  EXPECT_EQ(p,
            "default-src 'self' asset:; script-src 'self' 'sha256-AAAA' 'sha256-BBBB'; "
            "style-src 'self' 'unsafe-inline'; img-src 'self' asset: https: data: vorn-img: "
            "http://vorn-img.localhost; font-src 'self' asset: data:; connect-src 'self'; "
            "media-src 'self' asset:; object-src 'none'; base-uri 'self'; form-action 'self';");
  EXPECT_EQ(content_security_policy({}), std::string(kContentSecurityPolicy));
  // Only the hashed start-up script may run inline; nothing may be evaluated from text, and
  // the page reaches no other origin.
  for (std::string_view banned : {"'unsafe-inline' 'unsafe-eval'", "'unsafe-eval'", "https: ipc:"})
    EXPECT_EQ(p.find(banned), std::string::npos) << banned;
}

TEST(UiFiles, ContentTypesByExtension) {
  struct Case {
    const char* path;
    const char* type;
  };
  // The extension is matched without regard to case, as ".JS" shows. A name with no dot, or with
  // only a leading one, has no extension and gets the general binary type.
  const Case cases[] = {
      {"/a.html", "text/html; charset=utf-8"},
      {"/a.JS", "text/javascript; charset=utf-8"},
      {"/a.css", "text/css; charset=utf-8"},
      {"/a.json", "application/json"},
      {"/a.png", "image/png"},
      {"/a.svg", "image/svg+xml"},
      {"/f.woff2", "font/woff2"},
      {"/noext", "application/octet-stream"},
      {"/.hidden", "application/octet-stream"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(ui_content_type(c.path), c.type);
  }
}
