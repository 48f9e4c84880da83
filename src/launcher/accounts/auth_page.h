#pragma once
// The page the browser gets back from the Microsoft sign-in on the loopback listener: a
// success or a failure card in the interface's language, and the plain HTTP reply carrying it.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/result.h"

namespace vorn {

struct AuthPageText {
  std::string lang = "ru";
  std::string ok_title = "Ты вошёл!";
  std::string ok_text =
      "Аккаунт Microsoft подключён. Возвращайся в лаунчер — дальше я всё сделаю сам.";
  std::string ok_pixel = "Я уже заканчиваю вход и скоро покажу твой скин. Мур!";
  std::string fail_title = "Вход не получился";
  std::string fail_text = "Ничего страшного: вернись в лаунчер и нажми «Войти» ещё раз.";
  std::string fail_pixel = "Если не выйдет снова — я подскажу в лаунчере, что случилось.";
  std::string close = "Эту вкладку можно закрыть";
};

// All eight text fields are required; the error names the first that is missing or not text.
Result<AuthPageText> auth_page_text_from_json(const nlohmann::json& value);

enum class AuthPageKind { Ok, Fail };

std::string render_auth_page(AuthPageKind kind, const AuthPageText& text);
// The first 400 characters with & < > " as entities; the apostrophe stays.
std::string html_escape(std::string_view text);
// ASCII letters, digits and "-", at most 12 of them; "ru" when nothing is left.
std::string auth_page_lang(std::string_view lang);
// The logo PNG shown on the page (the interface's logo.png).
std::string_view auth_page_logo_base64();

// One HTTP/1.1 200 reply with an exact Content-Length, then the sending side shut down.
// Failures are ignored.
void write_auth_page_response(int fd, std::string_view body);

}  // namespace vorn
