#include "platform/gtk/gtk_form.h"

#include <gdk/gdkx.h>

#include <algorithm>
#include <cstdio>

#include "platform/dispatch.h"
#include "platform/gtk/gtk_desktop.h"
#include "platform/text.h"

namespace velmora::gtk {
namespace {

constexpr const char* kFrameCss = R"(
.velmora-frame { background-color: #d4d0c8; }
.velmora-frame.fixed { border: 3px solid #d4d0c8; border-top-color: #ffffff; border-left-color: #ffffff;
  border-right-color: #404040; border-bottom-color: #404040; }
.velmora-frame.thick { border: 4px solid #d4d0c8; border-top-color: #ffffff; border-left-color: #ffffff;
  border-right-color: #404040; border-bottom-color: #404040; }
.velmora-frame.thin { border: 1px solid #000000; }
.velmora-caption { background-image: linear-gradient(to right, #0a246a, #a6caf0); }
.velmora-caption label { color: #ffffff; font-weight: bold; font-size: 8pt; padding: 0 3px; }
.velmora-caption button { min-width: 14px; min-height: 12px; padding: 0; margin: 2px 0 2px 2px;
  border-radius: 0; border: 1px solid #404040; border-top-color: #ffffff; border-left-color: #ffffff;
  background-image: none; background-color: #d4d0c8; color: #000000; font-size: 7pt; box-shadow: none; }
.velmora-caption button:last-child { margin-right: 2px; }
.velmora-caption button.sysmenu { border: none; background-color: transparent; color: #ffffff; }
)";

GtkWidget* CaptionButton(const char* text, const char* tooltip) {
  GtkWidget* button = gtk_button_new_with_label(text);
  gtk_widget_set_can_focus(button, FALSE);
  gtk_widget_set_tooltip_text(button, tooltip);
  gtk_widget_set_size_request(button, 16, 14);
  gtk_widget_set_valign(button, GTK_ALIGN_CENTER);
  return button;
}

}  // namespace

ClientRect ClientRectFor(std::uint32_t style, int width, int height) {
  ClientRect rect;
  if (style & win::kWsThickFrame)
    rect.frame = kThickFrame;
  else if (style & win::kWsDlgFrame)
    rect.frame = kFixedFrame;
  else if (style & win::kWsBorder)
    rect.frame = kThinBorder;
  rect.caption = (style & win::kWsCaption) == win::kWsCaption ? kCaptionHeight : 0;
  rect.width = std::max(0, width - 2 * rect.frame);
  rect.height = std::max(0, height - 2 * rect.frame - rect.caption);
  return rect;
}

GtkForm::GtkForm(GtkDesktop& desktop, const FormSettings& settings, FormEvents& events)
    : desktop_(desktop),
      events_(events),
      color_(settings.color),
      left_(settings.left),
      top_(settings.top),
      width_(settings.width),
      height_(settings.height),
      client_(ClientRectFor(style_, settings.width, settings.height)),
      reported_(client_) {
  if (settings.desktopCenter) {
    left_ = (desktop.ScreenWidth() - width_) / 2;
    top_ = (desktop.ScreenHeight() - height_) / 2;
  }
  BuildWidgets();
  ApplyStyle();
  SetColor(color_);
  ApplyGeometry();
}

GtkForm::~GtkForm() {
  Destroy();
  if (frame_css_) g_object_unref(frame_css_);
  if (client_css_) g_object_unref(client_css_);
}

void GtkForm::BuildWidgets() {
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  g_object_ref_sink(window_);
  // Our own frame and caption stand in for the window manager's, so they look and measure the
  // same with one and without one; nothing offers a border to drag.
  gtk_window_set_decorated(window_, FALSE);
  gtk_window_set_resizable(window_, FALSE);
  gtk_window_set_title(window_, "");
  gtk_window_set_gravity(window_, GDK_GRAVITY_NORTH_WEST);
  gtk_window_set_position(window_, GTK_WIN_POS_NONE);

  frame_css_ = gtk_css_provider_new();
  gtk_css_provider_load_from_data(frame_css_, kFrameCss, -1, nullptr);
  client_css_ = gtk_css_provider_new();

  frame_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_style_context_add_class(gtk_widget_get_style_context(frame_), "velmora-frame");

  GtkWidget* bar = gtk_event_box_new();
  caption_bar_ = bar;
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_container_add(GTK_CONTAINER(bar), row);
  gtk_style_context_add_class(gtk_widget_get_style_context(bar), "velmora-caption");
  menu_button_ = CaptionButton("\xE2\x96\xA0", "System menu");  // a small square
  gtk_style_context_add_class(gtk_widget_get_style_context(menu_button_), "sysmenu");
  title_ = gtk_label_new("");
  gtk_label_set_ellipsize(GTK_LABEL(title_), PANGO_ELLIPSIZE_END);
  gtk_label_set_xalign(GTK_LABEL(title_), 0);
  gtk_widget_set_hexpand(title_, TRUE);
  min_button_ = CaptionButton("_", "Minimize");
  max_button_ = CaptionButton("\xE2\x96\xA1", "Maximize");
  close_button_ = CaptionButton("\xC3\x97", "Close");
  gtk_box_pack_start(GTK_BOX(row), menu_button_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), title_, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(row), min_button_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), max_button_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), close_button_, FALSE, FALSE, 0);
  for (GtkWidget* w :
       {frame_, bar, row, title_, menu_button_, min_button_, max_button_, close_button_}) {
    gtk_style_context_add_provider(gtk_widget_get_style_context(w), GTK_STYLE_PROVIDER(frame_css_),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }

  // A layout asks for no room of its own: the players in it never change the window's size.
  client_area_ = gtk_layout_new(nullptr, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(client_area_),
                                 GTK_STYLE_PROVIDER(client_css_),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  gtk_box_pack_start(GTK_BOX(frame_), bar, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(frame_), client_area_, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window_), frame_);
  gtk_widget_show_all(frame_);

  g_signal_connect(close_button_, "clicked", G_CALLBACK(+[](GtkButton*, gpointer self) {
                     auto* form = static_cast<GtkForm*>(self);
                     DispatchEvent(form->desktop_.App(), [form] { form->Close(); });
                   }),
                   this);
  g_signal_connect(min_button_, "clicked", G_CALLBACK(+[](GtkButton*, gpointer self) {
                     gtk_window_iconify(static_cast<GtkForm*>(self)->window_);
                   }),
                   this);
  g_signal_connect(max_button_, "clicked", G_CALLBACK(+[](GtkButton*, gpointer self) {
                     auto* form = static_cast<GtkForm*>(self);
                     DispatchEvent(form->desktop_.App(), [form] { form->ToggleMaximized(); });
                   }),
                   this);
  g_signal_connect(menu_button_, "button-press-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEvent* event, gpointer self) -> gboolean {
                     static_cast<GtkForm*>(self)->ShowSystemMenu(event);
                     return TRUE;
                   }),
                   this);
  // Without a window manager nobody gives the mapped window the keyboard; an active form takes it.
  g_signal_connect(window_, "map-event",
                   G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, gpointer self) -> gboolean {
                     if (static_cast<GtkForm*>(self)->active_) {
                       gdk_window_focus(gtk_widget_get_window(widget), GDK_CURRENT_TIME);
                     }
                     return FALSE;
                   }),
                   this);
  // The window manager's close (Alt+F4, its own close button) goes through the close event.
  g_signal_connect(window_, "delete-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                     auto* form = static_cast<GtkForm*>(self);
                     DispatchEvent(form->desktop_.App(), [form] { form->Close(); });
                     return TRUE;
                   }),
                   this);

  gtk_widget_add_events(bar,
                        GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK);
  g_signal_connect(bar, "button-press-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEventButton* event, gpointer self) -> gboolean {
                     auto* form = static_cast<GtkForm*>(self);
                     if (event->button != 1) return FALSE;
                     if (event->type == GDK_2BUTTON_PRESS && (form->style_ & win::kWsMaximizeBox)) {
                       DispatchEvent(form->desktop_.App(), [form] { form->ToggleMaximized(); });
                       return TRUE;
                     }
                     form->dragging_ = true;
                     form->dragX_ = event->x_root;
                     form->dragY_ = event->y_root;
                     form->dragLeft_ = form->left_;
                     form->dragTop_ = form->top_;
                     return TRUE;
                   }),
                   this);
  g_signal_connect(bar, "motion-notify-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEventMotion* event, gpointer self) -> gboolean {
                     auto* form = static_cast<GtkForm*>(self);
                     if (!form->dragging_) return FALSE;
                     form->left_ = form->dragLeft_ + static_cast<int>(event->x_root - form->dragX_);
                     form->top_ = form->dragTop_ + static_cast<int>(event->y_root - form->dragY_);
                     gtk_window_move(form->window_, form->left_, form->top_);
                     return TRUE;
                   }),
                   this);
  g_signal_connect(bar, "button-release-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEventButton*, gpointer self) -> gboolean {
                     static_cast<GtkForm*>(self)->dragging_ = false;
                     return FALSE;
                   }),
                   this);
}

Hwnd GtkForm::Handle() {
  if (handle_ == 0 && !destroyed_) {
    gtk_widget_realize(GTK_WIDGET(window_));
    handle_ = desktop_.NewHandle();
  }
  return handle_;
}

void GtkForm::SetCaption(const std::string& caption) {
  caption_ = caption;
  const std::string utf8 = AnsiToUtf8(caption);
  gtk_window_set_title(window_, utf8.c_str());
  gtk_label_set_text(GTK_LABEL(title_), utf8.c_str());
}

void GtkForm::SetColor(ColorRef color) {
  color_ = color;
  char css[96];
  std::snprintf(css, sizeof css, "layout { background-color: #%02x%02x%02x; }", color & 0xFF,
                (color >> 8) & 0xFF, (color >> 16) & 0xFF);
  gtk_css_provider_load_from_data(client_css_, css, -1, nullptr);
}

void GtkForm::ApplyStyle() {
  GtkStyleContext* frame = gtk_widget_get_style_context(frame_);
  gtk_style_context_remove_class(frame, "fixed");
  gtk_style_context_remove_class(frame, "thick");
  gtk_style_context_remove_class(frame, "thin");
  if (style_ & win::kWsThickFrame)
    gtk_style_context_add_class(frame, "thick");
  else if (style_ & win::kWsDlgFrame)
    gtk_style_context_add_class(frame, "fixed");
  else if (style_ & win::kWsBorder)
    gtk_style_context_add_class(frame, "thin");
  const bool captioned = (style_ & win::kWsCaption) == win::kWsCaption;
  gtk_widget_set_visible(caption_bar_, captioned);
  gtk_widget_set_visible(menu_button_, (style_ & win::kWsSysMenu) != 0);
  gtk_widget_set_visible(close_button_, (style_ & win::kWsSysMenu) != 0);
  gtk_widget_set_visible(min_button_, (style_ & win::kWsMinimizeBox) != 0);
  gtk_widget_set_visible(max_button_, (style_ & win::kWsMaximizeBox) != 0);
}

void GtkForm::ApplyGeometry() {
  client_ = ClientRectFor(style_, width_, height_);
  gtk_widget_set_size_request(caption_bar_, -1, client_.caption);
  // The client area first, so that a shrinking window never asks for its old room.
  gtk_widget_set_size_request(client_area_, client_.width, client_.height);
  gtk_widget_set_size_request(frame_, std::max(1, width_), std::max(1, height_));
  for (auto& listener : clientListeners_) listener();
  gtk_window_move(window_, left_, top_);
  gtk_window_resize(window_, std::max(1, width_), std::max(1, height_));
  TellWindowManager();
}

void GtkForm::TellWindowManager() {
  // A captionless window over the whole screen is full screen: a window manager must know it,
  // or its panels stay on top. Without one, the placement by hand is all there is.
  const bool full = (style_ & win::kWsCaption) != win::kWsCaption && left_ == 0 && top_ == 0 &&
                    width_ == desktop_.ScreenWidth() && height_ == desktop_.ScreenHeight();
  if (full == wmFullScreen_) return;
  GdkScreen* screen = gtk_window_get_screen(window_);
  if (full && !(GDK_IS_X11_SCREEN(screen) &&
                gdk_x11_screen_supports_net_wm_hint(
                    screen, gdk_atom_intern_static_string("_NET_WM_STATE_FULLSCREEN")))) {
    return;
  }
  wmFullScreen_ = full;
  if (full)
    gtk_window_fullscreen(window_);
  else
    gtk_window_unfullscreen(window_);
}

void GtkForm::ClientMaybeChanged() {
  if (client_.width == reported_.width && client_.height == reported_.height &&
      client_.frame == reported_.frame && client_.caption == reported_.caption) {
    return;
  }
  reported_ = client_;
  DispatchEvent(desktop_.App(), [this] { events_.OnResize(*this); });
}

bool GtkForm::Hide() {
  const bool was = visible_;
  visible_ = false;
  active_ = false;
  if (!destroyed_) gtk_widget_hide(GTK_WIDGET(window_));
  return was;
}

void GtkForm::Show() {
  if (visible_ || destroyed_) return;
  visible_ = true;
  gtk_window_move(window_, left_, top_);
  gtk_widget_show(GTK_WIDGET(window_));
  // Without a window manager the position given before mapping may be lost; say it again.
  gtk_window_move(window_, left_, top_);
}

std::uint32_t GtkForm::ReplaceStyle(std::uint32_t style) {
  const std::uint32_t previous = style_;
  style_ = style;
  maximized_ = false;
  ApplyStyle();
  ApplyGeometry();
  return previous;
}

void GtkForm::Move(int x, int y, int width, int height) {
  left_ = x;
  top_ = y;
  width_ = width;
  height_ = height;
  maximized_ = false;
  ApplyGeometry();
  ClientMaybeChanged();
}

void GtkForm::Activate() {
  if (active_ || !visible_ || destroyed_) return;
  active_ = true;
  gtk_window_present(window_);
  desktop_.Gtk().QueueActivation(*this);
}

void GtkForm::ToggleMaximized() {
  if (maximized_) {
    left_ = restore_[0];
    top_ = restore_[1];
    width_ = restore_[2];
    height_ = restore_[3];
    maximized_ = false;
  } else {
    restore_[0] = left_;
    restore_[1] = top_;
    restore_[2] = width_;
    restore_[3] = height_;
    left_ = 0;
    top_ = 0;
    width_ = desktop_.ScreenWidth();
    height_ = desktop_.ScreenHeight();
    maximized_ = true;
  }
  ApplyGeometry();
  ClientMaybeChanged();
}

void GtkForm::ShowSystemMenu(GdkEvent* event) {
  GtkWidget* menu = gtk_menu_new();
  struct Item {
    const char* label;
    bool enabled;
    void (*run)(GtkForm*);
  };
  const Item items[] = {
      {"Restore", maximized_, [](GtkForm* f) { f->ToggleMaximized(); }},
      {"Minimize", (style_ & win::kWsMinimizeBox) != 0,
       [](GtkForm* f) { gtk_window_iconify(f->window_); }},
      {"Maximize", (style_ & win::kWsMaximizeBox) != 0 && !maximized_,
       [](GtkForm* f) { f->ToggleMaximized(); }},
      {"Close", true, [](GtkForm* f) { f->Close(); }},
  };
  for (const Item& item : items) {
    GtkWidget* entry = gtk_menu_item_new_with_label(item.label);
    gtk_widget_set_sensitive(entry, item.enabled);
    g_object_set_data(G_OBJECT(entry), "velmora-run", reinterpret_cast<gpointer>(item.run));
    g_signal_connect(entry, "activate", G_CALLBACK(+[](GtkMenuItem* entry, gpointer self) {
                       auto* form = static_cast<GtkForm*>(self);
                       auto run = reinterpret_cast<void (*)(GtkForm*)>(
                           g_object_get_data(G_OBJECT(entry), "velmora-run"));
                       DispatchEvent(form->desktop_.App(), [form, run] { run(form); });
                     }),
                     this);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), entry);
  }
  gtk_widget_show_all(menu);
  g_signal_connect(menu, "deactivate", G_CALLBACK(+[](GtkMenuShell* shell, gpointer) {
                     g_idle_add(
                         [](gpointer m) -> gboolean {
                           gtk_widget_destroy(GTK_WIDGET(m));
                           return G_SOURCE_REMOVE;
                         },
                         shell);
                   }),
                   nullptr);
  gtk_menu_popup_at_widget(GTK_MENU(menu), menu_button_, GDK_GRAVITY_SOUTH_WEST,
                           GDK_GRAVITY_NORTH_WEST, event);
}

void GtkForm::Close() {
  if (destroyed_) return;
  CloseAction action = CloseAction::kHide;
  events_.OnClose(*this, action);
  if (action == CloseAction::kNone) return;
  Hide();
  if (desktop_.Gtk().MainForm() == this) desktop_.App().Terminate();
}

void GtkForm::Adopt(std::unique_ptr<Player> player) {
  players_.push_back(std::move(player));
}

void GtkForm::Release(Player& player) {
  auto it = std::find_if(players_.begin(), players_.end(),
                         [&](const auto& p) { return p.get() == &player; });
  if (it == players_.end()) return;
  std::unique_ptr<Player> gone = std::move(*it);
  players_.erase(it);  // destroyed here, when gone leaves scope
}

void GtkForm::Destroy() {
  if (destroyed_) return;
  destroyed_ = true;
  visible_ = false;
  active_ = false;
  players_.clear();
  clientListeners_.clear();
  if (window_) {
    gtk_widget_destroy(GTK_WIDGET(window_));
    g_object_unref(window_);
    window_ = nullptr;
  }
}

}  // namespace velmora::gtk
