// The sign-in result page and its HTTP reply.
#include "launcher/accounts/auth_page.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/base64.h"
#include "core/unicode_text.h"
#include "support/temp_home.h"

using namespace vorn;

// Calls auth_page_lang directly and compares whole results, so both what is dropped and where the
// tag is cut are fixed here.
TEST(AuthPage, LangIsReducedToATag) {
  struct Case {
    std::string in, out;
  };
  // The results fit a filter that keeps ASCII letters and hyphens, then a cut at 12 characters,
  // then "ru" if nothing is left: "pt_BR" loses its underscore, "zh-Hans-CN-x-private" stops after
  // the 12 characters "zh-Hans-CN-x", and the Cyrillic word leaves nothing.
  const Case cases[] = {
      {"ru-RU", "ru-RU"}, {"pt_BR", "ptBR"}, {"zh-Hans-CN-x-private", "zh-Hans-CN-x"},
      {"", "ru"},         {"русский", "ru"}, {"\"><script>", "script"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(auth_page_lang(c.in), c.out);
  }
}

TEST(AuthPage, TextsAreEscapedAndCut) {
  // The apostrophe passes through unchanged; the angle brackets, the ampersand and the double
  // quote become entities.
  EXPECT_EQ(html_escape(R"(<b>Tom & "Jerry"</b> it's)"),
            "&lt;b&gt;Tom &amp; &quot;Jerry&quot;&lt;/b&gt; it's");
  std::string long_text;
  // This letter takes two bytes in UTF-8, so the text is 500 characters but 1000 bytes; a result
  // of 400 characters shows that the limit counts characters.
  for (int i = 0; i < 500; ++i) long_text += "ж";
  EXPECT_EQ(core::utf8_char_count(html_escape(long_text)), 400u);
}

TEST(AuthPage, OkAndFailPagesCarryTheirTexts) {
  AuthPageText defaults;
  const std::string ok = render_auth_page(AuthPageKind::Ok, defaults);
  EXPECT_NE(ok.find("<html lang=\"ru\">"), std::string::npos);
  EXPECT_NE(ok.find("card card--ok"), std::string::npos);
  EXPECT_NE(ok.find("M20 6 9 17l-5-5"), std::string::npos);
  EXPECT_NE(ok.find("Ты вошёл!"), std::string::npos);
  EXPECT_NE(ok.find("Эту вкладку можно закрыть"), std::string::npos);
  // A "{{" left in the page would be a template placeholder that was not filled.
  EXPECT_EQ(ok.find("{{"), std::string::npos);

  AuthPageText en;
  // Only three texts are replaced, so the others, including the Russian success title, keep their
  // defaults; the last check relies on that to show that a Fail page leaves the success title out.
  en.lang = "en-US";
  en.fail_title = "Sign-in <didn't> work";
  en.close = "You can close this tab";
  const std::string bad = render_auth_page(AuthPageKind::Fail, en);
  EXPECT_NE(bad.find("card card--fail"), std::string::npos);
  EXPECT_NE(bad.find("M18 6 6 18M6 6l12 12"), std::string::npos);
  EXPECT_NE(bad.find("Sign-in &lt;didn't&gt; work"), std::string::npos);
  EXPECT_NE(bad.find("You can close this tab"), std::string::npos);
  EXPECT_EQ(bad.find("Ты вошёл!"), std::string::npos);
}

// The page shows the interface's own logo, byte for byte.
TEST(AuthPage, LogoIsTheInterfaceLogo) {
  // Read from the source tree when the test runs, so a logo replaced there without the embedded
  // copy following it fails here.
  const std::string logo =
      vorn::test::read_text(std::string(VORN_SOURCE_DIR) + "/ui/static/logo.png");
  EXPECT_EQ(core::base64_decode_strict(auth_page_logo_base64()), logo);
}

TEST(AuthPage, ReplyHasAnExactContentLength) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  const std::string body = render_auth_page(AuthPageKind::Ok, {});
  // Nothing reads the other end until this call returns, so the reply has to fit in the socket's
  // buffer.
  write_auth_page_response(pair[0], body);
  ::close(pair[0]);
  std::string got;
  char buf[4096];
  // The loop ends at end of file, which comes because the writing end was closed above; were it
  // still open, the last read would block.
  for (ssize_t n; (n = ::read(pair[1], buf, sizeof buf)) > 0;) got.append(buf, n);
  ::close(pair[1]);
  const auto split = got.find("\r\n\r\n");
  ASSERT_NE(split, std::string::npos);
  // The whole head is compared, so an added or reordered header fails too. Content-Length is the
  // size in bytes, which for this Cyrillic page is larger than its character count.
  EXPECT_EQ(got.substr(0, split),
            "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                std::to_string(body.size()) + "\r\nConnection: close");
  EXPECT_EQ(got.substr(split + 4), body);
}

TEST(AuthPage, PageRecordNeedsAllEightTextsAndNeverQuotesThem) {
  nlohmann::json page = {{"lang", "en"},     {"okTitle", "a"},   {"okText", "b"},
                         {"okPixel", "c"},   {"failTitle", "d"}, {"failText", "e"},
                         {"failPixel", "f"}, {"close", "g"}};
  ASSERT_TRUE(auth_page_text_from_json(page));
  // A number where a string is due: the error may say what is wrong but must not quote the value.
  page["close"] = 12345;
  auto bad = auth_page_text_from_json(page);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().find("12345"), std::string::npos);
  // "close" is still a number, so the record now has two faults, and the error has to name the
  // missing key all the same.
  page.erase("okPixel");
  EXPECT_NE(auth_page_text_from_json(page).error().find("okPixel"), std::string::npos);
}
