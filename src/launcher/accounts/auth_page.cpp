/*
 * Turns the outcome of a browser sign-in into a self-contained HTML page and writes it to a
 * connected socket as one HTTP reply. The page is a fixed template with named placeholders;
 * rendering copies it and fills them one after another, picking the success or the failure half of
 * the texts. Those texts come from an AuthPageText, either its defaults or one parsed from JSON.
 * Rendering and sending are separate steps joined by the caller, and the code keeps no mutable
 * state between calls.
 */
#include "launcher/accounts/auth_page.h"

#include <sys/socket.h>

#include <cerrno>

#include "core/text.h"
#include "core/unicode_text.h"

namespace vorn {
namespace {

// Bare base64 without a "data:" prefix: the template supplies that, and auth_page_logo_base64
// returns the same text. The adjacent literals join into one string, so no separator may slip in
// between them.
constexpr std::string_view kLogoBase64 =
    "iVBORw0KGgoAAAANSUhEUgAAAIAAAACACAYAAADDPmHLAAADIUlEQVR42u2d25UcIQxEyXCjdECOCEfgsz47RqrH/d"
    "DvDFTdhm6Q4Hz9/nWI3kAEAEAEACAAgAAAAgBq4v4lACDc4E8DAMoMjwcCw8uBwPhyEDC9HAaMLwcB48tBwPxyCDC+"
    "HASMLwch3fzGtloA4C5iDAQJxidOY5EANCyu2PXRTZi2lcsIAJrW1u2mA3VB2Kx6rAPm+3wqWgHQmGRhuVaA+X4rmt"
    "IAtKZX2S4dqwjh/i4CAELmT4tvvYGUZP6WAda7iO7ms5VsCgDmhwCwYT6m/0dNp83A/CAAJs3H5Ef6tpufBlgcANtD"
    "JAAYm09dogAASUvKBwBmDFHeTIobBdSe/sZUcABYXFcAAMzv/iJQAQDz/63PawAoPf1tRaxPtXJ7+jmBLAwAh5xBtX"
    "lbGoBX4qabv6aby/APAI88cRj+SfU2AeCFwOT6P/ZlCwCefhENGf5n8hBkpwFlANKqeKMBcJj/t4dvyfeAlvlfYd6W"
    "1FK10amndgDAMABqlTgAYAzAVHsAQPTprwPgAkAMABcAAMAGgBMMwAEAAAAApgAAAAADAPgMZB2AhaCF9gAAAABA6q"
    "nlAGC2HbzRhngAXBJCjvjTLwVAUkrYZioaOYFCaeEpw/9HABwAyJ3/KQzRAsC+MIRRwGz4pzjU0/xxAA4A2ALAAREm"
    "5WVrv8sRMV7mRwKQBoGVVhwT57XcHHtOYAIE13Gk5KjYYvMTALiG5tcAkHhc/FY7ZU4Lb78wYqt9tjeGcGXMvA5cGl"
    "X8/1wb98N2qV7tKgsAF0cGmP8pABvf7RUXOk/+n8s3sBMEVpoetwYLg2CppXvRRbv5EgC4Vd6o1Quu6pdWfnXMjF/X"
    "LaozJiuKUnopiX3K4iYCAARmGsV3EPN3AFCfex1vITluAACBgQ4u9++0Gv+8766XMDUYP9JfR1FugfFjfXQWyDkrWK"
    "ZPSaJd2u8DwNTmTWNbbQBwTvWKmcYSX54w3hCANhBkNE//lMJ8QwBSQZDUuWlVDeNNAWisCwAAUxDstGS7tXy7mqyb"
    "8myltkTM7wCp06IVAAIACAAgAAAAEAEAiN74A7iB40YBSRdUAAAAAElFTkSuQmCC";

// The raw string delimiter PAGE lets quotes and parentheses in the CSS and SVG stand unescaped.
// Styles and pictures are inline, so the browser needs no second request from a listener that
// answers once and closes. {{KIND}} completes a class name, so the values put there must match the
// .card--ok and .card--fail selectors.
constexpr std::string_view kTemplate = R"PAGE(<!doctype html>
<html lang="{{LANG}}">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>DE Radarede</title>
<style>
:root{--bg:#16181c;--surface:#202329;--text:#e6e6e6;--strong:#ffffff;--soft:#a3a8b0;--muted:#6d727b;--ok:#3fcf6e;--bad:#f07178;--pixel-bg:#3a3125;--pixel-fg:#f2c98a;--glass:inset 0 1px 0 rgba(255,255,255,.10),inset 0 24px 48px -32px rgba(255,255,255,.12),0 18px 50px -20px rgba(0,0,0,.60)}
@media (prefers-color-scheme: light){:root{--bg:#f3f4f6;--surface:#ffffff;--text:#23262b;--strong:#0d0f12;--soft:#4c525b;--muted:#80868f;--ok:#1f9d55;--bad:#d64550;--pixel-bg:#f6e7cf;--pixel-fg:#8a5a17;--glass:inset 0 1px 0 rgba(255,255,255,.90),0 18px 50px -24px rgba(0,0,0,.25),0 0 0 1px rgba(0,0,0,.04)}}
*{box-sizing:border-box}
html,body{margin:0;min-height:100%}
body{min-height:100vh;display:flex;flex-direction:column;align-items:center;justify-content:center;gap:22px;padding:24px 16px;background:var(--bg);color:var(--text);font:15px/1.5 "Segoe UI",system-ui,-apple-system,sans-serif}
.brand{display:flex;align-items:center;gap:10px;font-size:18px;font-weight:700;color:var(--strong)}
.brand img{width:30px;height:30px}
.card{width:100%;max-width:420px;padding:30px 28px 26px;border-radius:18px;background:var(--surface);box-shadow:var(--glass);text-align:center;animation:rise .35s ease-out}
@keyframes rise{from{transform:translateY(8px);opacity:0}to{transform:none;opacity:1}}
.mark{width:58px;height:58px;margin:0 auto 14px;border-radius:50%;display:flex;align-items:center;justify-content:center}
.mark svg{width:28px;height:28px}
.card--ok .mark{color:var(--ok);background:color-mix(in srgb,var(--ok) 16%,transparent)}
.card--fail .mark{color:var(--bad);background:color-mix(in srgb,var(--bad) 16%,transparent)}
h1{margin:0 0 8px;font-size:22px;font-weight:700;color:var(--strong)}
.lead{margin:0;color:var(--soft)}
.pixel{margin-top:22px;display:flex;align-items:center;gap:10px;padding:10px 12px;border-radius:12px;background:color-mix(in srgb,var(--pixel-bg) 45%,transparent);font-size:13px;color:var(--soft);text-align:left}
.pixel__face{flex:none;width:32px;height:32px;border-radius:50%;background:var(--pixel-bg);color:var(--pixel-fg);display:flex;align-items:center;justify-content:center}
.pixel__face svg{width:17px;height:17px}
.foot{font-size:12px;color:var(--muted)}
</style>
</head>
<body>
<div class="brand"><img src="data:image/png;base64,{{LOGO}}" alt="">DE Radarede</div>
<main class="card card--{{KIND}}">
<div class="mark" aria-hidden="true">{{ICON}}</div>
<h1>{{TITLE}}</h1>
<p class="lead">{{TEXT}}</p>
<div class="pixel"><span class="pixel__face" aria-hidden="true"><svg viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"><circle cx="11" cy="4" r="2"/><circle cx="18" cy="8" r="2"/><circle cx="20" cy="16" r="2"/><path d="M9 10a5 5 0 0 1 5 5v3.5a3.5 3.5 0 0 1-6.84 1.045Q6.52 17.48 4.46 16.84A3.5 3.5 0 0 1 5.5 10Z"/></svg></span><span>{{PIXEL}}</span></div>
</main>
<div class="foot">{{CLOSE}}</div>
</body>
</html>
)PAGE";

// Drawn in currentColor, so the tick takes its colour from the .mark rule of the card around it.
// The same holds for the cross below.
constexpr std::string_view kOkIcon =
    "<svg viewBox=\"0 0 24 24\" fill=\"none\" stroke=\"currentColor\" stroke-width=\"2.4\" "
    "stroke-linecap=\"round\" stroke-linejoin=\"round\"><path d=\"M20 6 9 17l-5-5\"/></svg>";
constexpr std::string_view kFailIcon =
    "<svg viewBox=\"0 0 24 24\" fill=\"none\" stroke=\"currentColor\" stroke-width=\"2.4\" "
    "stroke-linecap=\"round\" stroke-linejoin=\"round\"><path d=\"M18 6 6 18M6 6l12 12\"/></svg>";

// Replaces every occurrence in place. The search resumes behind the inserted value, so a value
// that contains its own placeholder is not expanded again and cannot loop. The placeholder must
// not be empty, because an empty one matches at each position.
void replace_all(std::string& text, std::string_view placeholder, std::string_view value) {
  for (auto pos = text.find(placeholder); pos != std::string::npos;
       pos = text.find(placeholder, pos + value.size()))
    text.replace(pos, placeholder.size(), value);
}

}  // namespace

// Strict on what it needs and silent about the rest: unknown keys are ignored, and a missing key
// is an error rather than a reason to keep the struct's default text.
Result<AuthPageText> auth_page_text_from_json(const nlohmann::json& value) {
  if (!value.is_object()) return fail("invalid type: expected struct AuthPageText");
  AuthPageText t;
  // Pairs each JSON key with the member it fills. The order decides which error is reported: if
  // okText and close are both missing, the message names okText. A new text field needs an entry
  // here, or it silently keeps its default.
  const std::pair<const char*, std::string*> fields[] = {{"lang", &t.lang},
                                                         {"okTitle", &t.ok_title},
                                                         {"okText", &t.ok_text},
                                                         {"okPixel", &t.ok_pixel},
                                                         {"failTitle", &t.fail_title},
                                                         {"failText", &t.fail_text},
                                                         {"failPixel", &t.fail_pixel},
                                                         {"close", &t.close}};
  for (const auto& [key, out] : fields) {
    auto it = value.find(key);
    if (it == value.end()) return fail(std::string("missing field `") + key + "`");
    // The value itself is never quoted back: error texts end up in logs.
    if (!it->is_string())
      return fail(std::string("invalid type for field `") + key + "`, expected a string");
    *out = it->get<std::string>();
  }
  // Reached with all fields set; an earlier failure drops the half-filled struct, so callers never
  // see a mix of parsed and default texts.
  return t;
}

// The text is cut first and escaped afterwards. The other way round, the cut could fall inside an
// entity and leave a broken one in the page. The result can therefore be longer than 400
// characters.
std::string html_escape(std::string_view text) {
  std::string out;
  core::html_escape_into(out, core::utf8_prefix_chars(text, 400));
  return out;
}

// The result goes into the lang attribute without html_escape, so this filter is what keeps quotes
// and angle brackets out of it. "pt-BR" passes unchanged, "en_US" becomes "enUS", and a text of
// nothing but other characters becomes "ru".
std::string auth_page_lang(std::string_view lang) {
  std::string out;
  for (char c : lang) {
    // Counts kept characters, not input positions, so dropped ones do not use up the limit.
    if (out.size() == 12) break;
    // Explicit ranges do not depend on the locale, and the bytes of a multi-byte UTF-8 character
    // fall outside them whether char is signed or not.
    const bool keep =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    if (keep) out.push_back(c);
  }
  return out.empty() ? "ru" : out;
}

// The view points at a constant with static storage, so it stays valid for the whole run.
std::string_view auth_page_logo_base64() {
  return kLogoBase64;
}

// Works on its own copy of the template. Placeholder names are matched as plain text, so renaming
// one in the template without changing it here leaves the raw name visible in the page.
std::string render_auth_page(AuthPageKind kind, const AuthPageText& text) {
  const bool ok = kind == AuthPageKind::Ok;
  std::string page(kTemplate);
  replace_all(page, "{{LOGO}}", kLogoBase64);
  replace_all(page, "{{LANG}}", auth_page_lang(text.lang));
  replace_all(page, "{{KIND}}", ok ? "ok" : "fail");
  // The icon is markup and must go in unescaped; the texts below it come from outside and pass
  // through html_escape.
  replace_all(page, "{{ICON}}", ok ? kOkIcon : kFailIcon);
  replace_all(page, "{{TITLE}}", html_escape(ok ? text.ok_title : text.fail_title));
  replace_all(page, "{{TEXT}}", html_escape(ok ? text.ok_text : text.fail_text));
  replace_all(page, "{{PIXEL}}", html_escape(ok ? text.ok_pixel : text.fail_pixel));
  replace_all(page, "{{CLOSE}}", html_escape(text.close));
  return page;
}

// Sends the status line, headers and body, then ends the sending direction. The descriptor stays
// open, so closing it is left to the caller. The status is 200 for a failure card too, since this
// function does not know which page it carries.
void write_auth_page_response(int fd, std::string_view body) {
  // Content-Length counts bytes, which is what size() gives: "Ты" is two characters but four bytes
  // in UTF-8. The blank line at the end separates headers from body.
  const std::string head =
      "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
      std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
  // send with MSG_NOSIGNAL: a browser that hung up must not end the launcher with SIGPIPE.
  auto send_all = [fd](std::string_view bytes) {
    // One send may take just part of the data, so the view shrinks by what was accepted until
    // nothing is left.
    while (!bytes.empty()) {
      ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      // A signal that arrives before a byte was sent is no failure; the same bytes are tried
      // again.
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  };
  // A body without its complete head would be unreadable, so it is skipped when the head fails.
  // The shutdown runs in both cases.
  if (send_all(head)) send_all(body);
  ::shutdown(fd, SHUT_WR);
}

}  // namespace vorn
