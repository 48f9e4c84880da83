// The script bridge: the page's invoke messages reach the command dispatcher on the UI thread,
// each is answered once through its reply, and answers that arrive after shutdown are dropped.
#include "core/json.h"
#include "launcher/commands/dispatch.h"
#include "shell/shell.h"

namespace vorn::shell {
namespace {

using nlohmann::json;

// alert returns at once; confirm becomes a promise of the player's answer.
constexpr const char* kDialogScript = R"JS((() => {
  const h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.dialog;
  if (!h) return;
  const text = (m) => (m === undefined ? '' : String(m));
  window.alert = (m) => { h.postMessage({ kind: 'alert', message: text(m) }).catch(() => {}); };
  window.confirm = (m) => h.postMessage({ kind: 'confirm', message: text(m) }).then((v) => v === true, () => false);
})();)JS";

// One pending reply, kept alive until its answer is delivered on the UI thread.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  PendingReply(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
  ~PendingReply() {
    // Only an answer dropped after the loop ended gets here off the UI thread; the process is
    // ending then, and touching WebKit from this thread is not safe.
    if (!g_main_context_is_owner(g_main_context_default())) return;
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  }
  void send(const std::string& text) {
    JSCValue* v = jsc_value_new_string(context, text.c_str());
    webkit_script_message_reply_return_value(reply, v);
    g_object_unref(v);
  }
};

std::string answer_text(bool ok, const std::string& value_or_error) {
  if (ok)
    return "{\"ok\":true,\"value\":" +
           (value_or_error.empty() ? std::string("null") : value_or_error) + "}";
  return "{\"ok\":false,\"error\":" +
         json(value_or_error).dump(-1, ' ', false, json::error_handler_t::replace) + "}";
}

// The page's message as JSON, through the one depth-limited parse every input takes.
Result<json> read_message(JSCValue* value) {
  char* text = jsc_value_to_json(value, 0);
  auto msg = core::parse_json(text ? text : "null");
  g_free(text);
  return msg;
}

gboolean on_invoke(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                   gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
  const auto read = read_message(value);
  if (!read) {
    pending->send(answer_text(false, "Непонятный вызов: " + read.error()));
    return TRUE;
  }
  const json& msg = *read;
  if (!msg.is_object() || !msg.contains("cmd") || !msg["cmd"].is_string()) {
    pending->send(answer_text(false, "Непонятный вызов: нет имени команды"));
    return TRUE;
  }
  // Only the application's own pages may reach the launcher.
  if (!shell->on_page_origin()) {
    pending->send(answer_text(false, "Вызов не со страницы лаунчера"));
    return TRUE;
  }
  const std::string name = msg["cmd"].get<std::string>();
  json args = msg.contains("args") && !msg["args"].is_null() ? msg["args"] : json::object();

  if (name.starts_with("plugin:")) {
    json answer;
    std::string error;
    const bool ok = shell->run_plugin_command(name, args, answer, error);
    pending->send(answer_text(ok, ok ? answer.dump() : error));
    return TRUE;
  }

  // The reply and its script context are WebKit objects: the last reference must go on the UI
  // thread, so the worker that answers hands its reference over instead of keeping a copy.
  auto responder = [shell, pending](const cmd::Answer& a) mutable {
    std::string text = answer_text(a.ok, a.text);
    shell->on_ui([pending = std::move(pending), text = std::move(text)] { pending->send(text); });
  };
  cmd::CommandCall call{name, std::move(args),
                        std::make_shared<cmd::CommandReply>(std::move(responder))};
  auto channel = call.reply;
  if (!cmd::dispatch_command(*shell, std::move(call)))
    channel->send({false, cmd::not_found_text(name)});
  return TRUE;
}

gboolean on_dialog(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                   gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  const json msg = read_message(value).value_or(json());
  const std::string kind = msg.is_object() && msg.value("kind", json()).is_string()
                               ? msg["kind"].get<std::string>()
                               : "";
  const std::string message = msg.is_object() && msg.value("message", json()).is_string()
                                  ? msg["message"].get<std::string>()
                                  : "";
  shell->show_script_dialog(kind, message, reply, jsc_value_get_context(value));
  return TRUE;
}

struct DialogReply {
  WebKitScriptMessageReply* reply;  // null for alert (answered at once)
  JSCContext* context;
};

void on_dialog_response(GtkDialog* dialog, int response, gpointer data) {
  std::unique_ptr<DialogReply> r(static_cast<DialogReply*>(data));
  if (r->reply) {
    JSCValue* v = jsc_value_new_boolean(r->context, response == GTK_RESPONSE_OK);
    webkit_script_message_reply_return_value(r->reply, v);
    g_object_unref(v);
    webkit_script_message_reply_unref(r->reply);
    g_object_unref(r->context);
  }
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

}  // namespace

void Shell::install_bridge(WebKitUserContentManager* manager) {
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, "invoke",
                                                                         nullptr);
  g_signal_connect(manager, "script-message-with-reply-received::invoke", G_CALLBACK(on_invoke),
                   this);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, "dialog",
                                                                         nullptr);
  g_signal_connect(manager, "script-message-with-reply-received::dialog", G_CALLBACK(on_dialog),
                   this);
  WebKitUserScript* script =
      webkit_user_script_new(kDialogScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

bool Shell::on_page_origin() const {
  if (!view_) return false;
  const char* uri = webkit_web_view_get_uri(view_);
  return uri && std::string_view(uri).starts_with(std::string(kAppOrigin) + "/");
}

void Shell::show_script_dialog(const std::string& kind, const std::string& message,
                               WebKitScriptMessageReply* reply, JSCContext* context) {
  const bool confirm = kind == "confirm";
  GtkWidget* dialog = gtk_message_dialog_new(
      window(), static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      confirm ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO,
      confirm ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s", message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), "DE Radarede");
  auto* r = new DialogReply{nullptr, nullptr};
  if (confirm) {
    r->reply = webkit_script_message_reply_ref(reply);
    r->context = JSC_CONTEXT(g_object_ref(context));
  } else {
    JSCValue* v = jsc_value_new_undefined(context);
    webkit_script_message_reply_return_value(reply, v);
    g_object_unref(v);
  }
  g_signal_connect(dialog, "response", G_CALLBACK(on_dialog_response), r);
  gtk_widget_show(dialog);
}

// The shell operations the interface may call: the window's permission set. Window state is read
// freely; of the window operations only what the title bar needs (minimise, maximise, restore,
// close, move) is granted. Everything else, hiding, showing, focusing, retitling, resizing and
// the plain maximise toggle among them, is refused.
bool Shell::run_plugin_command(const std::string& name, const json& args, json& answer,
                               std::string& error) {
  answer = json();
  if (name == "plugin:app|version") {
    answer = VORN_VERSION;
    return true;
  }
  if (name == "plugin:app|name") {
    answer = "DE Radarede";
    return true;
  }
  if (name == "plugin:event|listen" || name == "plugin:event|unlisten") {
    // Every event reaches the page; listening is the page's own bookkeeping.
    return true;
  }
  if (name == "plugin:event|emit" || name == "plugin:event|emit_to") {
    const std::string event = args.is_object() && args.value("event", json()).is_string()
                                  ? args["event"].get<std::string>()
                                  : "";
    if (event.empty()) {
      error = "Непонятное событие";
      return false;
    }
    emit(event, nlohmann::ordered_json(args.value("payload", json())));
    return true;
  }
  if (name == "plugin:tray|host_present") {
    // Whether closing to the tray can take effect: a panel shows the icon.
    answer = tray_host_present();
    return true;
  }
  GtkWindow* w = window();
  if (!name.starts_with("plugin:window|")) {
    error = cmd::not_found_text(name);
    return false;
  }
  if (!w) {
    error = "Окно не найдено";
    return false;
  }
  const std::string op = name.substr(std::string_view("plugin:window|").size());
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
  const GdkWindowState state = gdk ? gdk_window_get_state(gdk) : GdkWindowState{};
  if (op == "minimize") {
    gtk_window_iconify(w);
  } else if (op == "maximize") {
    gtk_window_maximize(w);
  } else if (op == "unmaximize") {
    gtk_window_unmaximize(w);
  } else if (op == "close") {
    // The same path as a close from the window manager, so the close rules apply.
    gtk_window_close(w);
  } else if (op == "start_dragging") {
    gtk_window_begin_move_drag(w, last_press.button, last_press.x_root, last_press.y_root,
                               last_press.time);
  } else if (op == "is_maximized") {
    answer = static_cast<bool>(gtk_window_is_maximized(w));
  } else if (op == "is_minimized") {
    answer = (state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  } else if (op == "is_fullscreen") {
    answer = (state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  } else if (op == "is_focused") {
    answer = static_cast<bool>(gtk_window_is_active(w));
  } else if (op == "is_visible") {
    answer = static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(w)));
  } else if (op == "is_decorated") {
    answer = static_cast<bool>(gtk_window_get_decorated(w));
  } else if (op == "is_resizable" || op == "is_maximizable" || op == "is_minimizable" ||
             op == "is_closable" || op == "is_enabled") {
    answer = true;
  } else if (op == "is_always_on_top") {
    answer = false;
  } else if (op == "title") {
    const char* title = gtk_window_get_title(w);
    answer = title ? title : "";
  } else if (op == "scale_factor") {
    answer = gtk_widget_get_scale_factor(GTK_WIDGET(w));
  } else if (op == "inner_size" || op == "outer_size") {
    int width = 0, height = 0;
    gtk_window_get_size(w, &width, &height);
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w));
    answer = {{"width", width * scale}, {"height", height * scale}};
  } else if (op == "inner_position" || op == "outer_position") {
    int x = 0, y = 0;
    gtk_window_get_position(w, &x, &y);
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w));
    answer = {{"x", x * scale}, {"y", y * scale}};
  } else {
    error = "Окну это не разрешено: " + op;
    return false;
  }
  return true;
}

}  // namespace vorn::shell
