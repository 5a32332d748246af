/*
 * Builds a top-level GTK window for a form and keeps its widgets in step with the style, colour,
 * caption and outer rectangle held by CoreForm. The frame comes from one of two sources: the
 * window manager's, when the form is captioned and an X11 manager reports frame sizes, or one
 * drawn here with CSS. ManagerFrame makes that choice afresh at each call, and the style, client
 * area and geometry code must all follow the same answer. Signal handlers that run form logic such
 * as closing or maximizing pass through DispatchEvent, while iconifying and dragging act on the
 * window directly. The form owns its players and destroys them before the window.
 */
#include "platform/gtk/gtk_form.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <cstdio>

#include "platform/dispatch.h"
#include "platform/gtk/gtk_desktop.h"
#include "platform/text.h"

namespace velmora::gtk {
namespace {

// NativeStyle puts at most one of the classes fixed, thick and thin on the frame. The border takes
// its room from inside the form's outer size: with "fixed", a width of 640 leaves 640 - 2 * 3 =
// 634 for the caption and client area. The widths here must therefore agree with the client
// rectangle that CoreForm::NativeClient works out.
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

// Whether a window manager runs that reports its frames' sizes.
bool ManagerReportsFrames(GtkWindow* window) {
  GdkScreen* screen = gtk_window_get_screen(window);
  // The type check has to come first, as the X11 call is only valid on an X11 screen. On another
  // backend the answer is false and the form draws its own frame.
  return GDK_IS_X11_SCREEN(screen) &&
         gdk_x11_screen_supports_net_wm_hint(screen,
                                             gdk_atom_intern_static_string("_NET_FRAME_EXTENTS"));
}

// The window's _NET_FRAME_EXTENTS (left, right, top, bottom); false while it has none.
bool FrameExtents(GtkWindow* window, int extents[4]) {
  GdkWindow* gdkWindow = gtk_widget_get_window(GTK_WIDGET(window));
  // There is no GdkWindow before the widget is realized.
  if (gdkWindow == nullptr || !GDK_IS_X11_WINDOW(gdkWindow)) return false;
  GdkDisplay* display = gdk_window_get_display(gdkWindow);
  Display* x = gdk_x11_display_get_xdisplay(display);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // An X error, say for a window that has just gone, would end the program by default. The trap
  // turns it into a failed status.
  gdk_x11_display_error_trap_push(display);
  const int status = XGetWindowProperty(x, gdk_x11_window_get_xid(gdkWindow),
                                        XInternAtom(x, "_NET_FRAME_EXTENTS", False), 0, 4, False,
                                        XA_CARDINAL, &type, &format, &count, &after, &data);
  gdk_x11_display_error_trap_pop_ignored(display);
  const bool found = status == Success && type == XA_CARDINAL && format == 32 && count == 4;
  if (found) {
    // Xlib hands out format 32 data as an array of long, even where long has 64 bits. Read as
    // 32-bit values there, extents of 4, 4, 24, 4 would come out as 4, 0, 4, 0 on a little-endian
    // machine.
    const auto* values = reinterpret_cast<const long*>(data);
    for (int i = 0; i < 4; ++i) extents[i] = static_cast<int>(values[i]);
  }
  // Xlib may return data even when the type or format is not the one wanted, so this does not
  // depend on found.
  if (data != nullptr) XFree(data);
  return found;
}

GtkWidget* CaptionButton(const char* text, const char* tooltip) {
  GtkWidget* button = gtk_button_new_with_label(text);
  // A click on the caption must not take the keyboard focus away from the content.
  gtk_widget_set_can_focus(button, FALSE);
  gtk_widget_set_tooltip_text(button, tooltip);
  gtk_widget_set_size_request(button, 16, 14);
  gtk_widget_set_valign(button, GTK_ALIGN_CENTER);
  return button;
}

}  // namespace

// The widgets have to exist before the style, colour and geometry steps, which all write to them.
// The geometry comes last, after the style has settled which parts of the frame show.
GtkForm::GtkForm(GtkDesktop& desktop, const FormSettings& settings, FormEvents& events)
    : CoreForm(desktop.Gtk(), settings, events), desktop_(desktop) {
  BuildWidgets();
  NativeStyle();
  NativeColor();
  ApplyGeometry();
}

GtkForm::~GtkForm() {
  // Called here because from the base's destructor a virtual call would no longer reach this
  // class's NativeDestroy.
  Destroy();
}

// Takes a plain function pointer, so handlers pass lambdas without captures and get the form as an
// argument. The wrapper holds a bare pointer to the form, which must still be alive when it runs.
void GtkForm::Dispatch(void (*action)(GtkForm&)) {
  DispatchEvent(desktop_.App(), [this, action] { action(*this); });
}

void GtkForm::BuildWidgets() {
  // GTK keeps its own reference to a top-level window; this adds one for the form, so the pointer
  // stays valid until NativeDestroy resets it, even if the window is destroyed earlier.
  window_.reset(GTK_WINDOW(g_object_ref_sink(gtk_window_new(GTK_WINDOW_TOPLEVEL))));
  GtkWindow* window = window_.get();
  // Our own frame and caption stand in for the window manager's, so they look and measure the
  // same with one and without one; nothing offers a border to drag.
  gtk_window_set_decorated(window, FALSE);
  // GTK gives a window that is not resizable the size its content requests. That is why
  // ApplyGeometry sets size requests on the widgets as well as calling gtk_window_resize.
  gtk_window_set_resizable(window, FALSE);
  gtk_window_set_title(window, "");
  gtk_window_set_gravity(window, GDK_GRAVITY_NORTH_WEST);
  gtk_window_set_position(window, GTK_WIN_POS_NONE);

  frame_css_.reset(gtk_css_provider_new());
  gtk_css_provider_load_from_data(frame_css_.get(), kFrameCss, -1, nullptr);
  // Kept apart from the frame's provider because NativeColor reloads it with each new colour.
  client_css_.reset(gtk_css_provider_new());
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
  // A provider added to a style context applies to that widget alone, not to its children, so each
  // part of the frame needs it.
  for (GtkWidget* w :
       {frame_, bar, row, title_, menu_button_, min_button_, max_button_, close_button_}) {
    gtk_style_context_add_provider(gtk_widget_get_style_context(w),
                                   GTK_STYLE_PROVIDER(frame_css_.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }

  // A layout asks for no room of its own: the players in it never change the window's size.
  client_area_ = gtk_layout_new(nullptr, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(client_area_),
                                 GTK_STYLE_PROVIDER(client_css_.get()),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  gtk_box_pack_start(GTK_BOX(frame_), bar, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(frame_), client_area_, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window), frame_);
  // Shows the content but not the window, which stays hidden until NativeShow. It must run before
  // NativeStyle, which hides the parts the style lacks; showing all later would bring them back.
  gtk_widget_show_all(frame_);

  g_signal_connect(close_button_, "clicked", G_CALLBACK(+[](GtkButton*, gpointer self) {
                     static_cast<GtkForm*>(self)->Dispatch([](GtkForm& form) { form.Close(); });
                   }),
                   this);
  g_signal_connect(min_button_, "clicked", G_CALLBACK(+[](GtkButton*, gpointer self) {
                     gtk_window_iconify(static_cast<GtkForm*>(self)->Window());
                   }),
                   this);
  g_signal_connect(
      max_button_, "clicked", G_CALLBACK(+[](GtkButton*, gpointer self) {
        static_cast<GtkForm*>(self)->Dispatch([](GtkForm& form) { form.ToggleMaximized(); });
      }),
      this);
  // Uses the press instead of "clicked" because the popup needs the event. Returning TRUE also
  // keeps the press from the caption bar, which would start a drag.
  g_signal_connect(menu_button_, "button-press-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEvent* event, gpointer self) -> gboolean {
                     static_cast<GtkForm*>(self)->ShowSystemMenu(event);
                     return TRUE;
                   }),
                   this);
  // Without a window manager nobody gives the mapped window the keyboard; an active form takes it.
  g_signal_connect(window, "map-event",
                   G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, gpointer self) -> gboolean {
                     if (static_cast<GtkForm*>(self)->Active()) {
                       gdk_window_focus(gtk_widget_get_window(widget), GDK_CURRENT_TIME);
                     }
                     return FALSE;
                   }),
                   this);
  // The window manager says how big its frame is once it has put one around the window.
  gtk_widget_add_events(GTK_WIDGET(window), GDK_PROPERTY_CHANGE_MASK);
  g_signal_connect(window, "property-notify-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEventProperty* event, gpointer self) -> gboolean {
                     if (event->atom == gdk_atom_intern_static_string("_NET_FRAME_EXTENTS"))
                       static_cast<GtkForm*>(self)->FrameExtentsChanged();
                     return FALSE;
                   }),
                   this);
  // The window manager's close (Alt+F4, its own close button) goes through the close event.
  g_signal_connect(window, "delete-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                     static_cast<GtkForm*>(self)->Dispatch([](GtkForm& form) { form.Close(); });
                     // TRUE stops GTK's default answer, which is to destroy the window; whether it
                     // goes is up to the form's Close.
                     return TRUE;
                   }),
                   this);

  gtk_widget_add_events(bar,
                        GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK);
  g_signal_connect(
      bar, "button-press-event",
      G_CALLBACK(+[](GtkWidget*, GdkEventButton* event, gpointer self) -> gboolean {
        auto* form = static_cast<GtkForm*>(self);
        if (event->button != 1) return FALSE;
        // A double press without a maximize box falls through and simply starts the drag anew.
        if (event->type == GDK_2BUTTON_PRESS && (form->Style() & win::kWsMaximizeBox)) {
          form->Dispatch([](GtkForm& f) { f.ToggleMaximized(); });
          return TRUE;
        }
        // The drag is measured in root coordinates, as positions relative to the window would
        // shift while it moves.
        form->dragging_ = true;
        form->dragX_ = event->x_root;
        form->dragY_ = event->y_root;
        form->dragLeft_ = form->Left();
        form->dragTop_ = form->Top();
        return TRUE;
      }),
      this);
  g_signal_connect(bar, "motion-notify-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEventMotion* event, gpointer self) -> gboolean {
                     auto* form = static_cast<GtkForm*>(self);
                     if (!form->dragging_) return FALSE;
                     // Reckoned from the start of the drag, so rounding does not add up: pressed
                     // at x 500 with the form at 100, a pointer at 530 gives 100 + 30 = 130. Moved
                     // comes first because the window is then placed by Left and Top.
                     form->Moved(form->dragLeft_ + static_cast<int>(event->x_root - form->dragX_),
                                 form->dragTop_ + static_cast<int>(event->y_root - form->dragY_));
                     gtk_window_move(form->Window(), form->Left(), form->Top());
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

Hwnd GtkForm::NativeCreate() {
  // Realizing creates the GdkWindow without showing it, so there is an X window to query before
  // the form is visible. The handle returned is the application's own number, not the X id.
  gtk_widget_realize(GTK_WIDGET(Window()));
  return desktop_.Gtk().NewHandle();
}

void GtkForm::NativeCaption() {
  // The window title serves the manager and task bar, the label our own caption. Both are set
  // whichever frame is in use, so a later style change needs no new caption.
  const std::string utf8 = AnsiToUtf8(Caption());
  gtk_window_set_title(Window(), utf8.c_str());
  gtk_label_set_text(GTK_LABEL(title_), utf8.c_str());
}

void GtkForm::NativeColor() {
  const ColorRef color = Color();
  char css[96];
  // The lowest byte is red and the third is blue, the reverse of CSS order: 0x00C8D0D4 becomes
  // #d4d0c8. "layout" is the CSS name of the client area's widget, and loading replaces the
  // previous colour.
  std::snprintf(css, sizeof css, "layout { background-color: #%02x%02x%02x; }", color & 0xFF,
                (color >> 8) & 0xFF, (color >> 16) & 0xFF);
  gtk_css_provider_load_from_data(client_css_.get(), css, -1, nullptr);
}

bool GtkForm::ManagerFrame() const {
  // The caption style is made of several bits, among them the plain border's, so all must be set;
  // a test for non-zero would take a form with just a border for a captioned one.
  return (Style() & win::kWsCaption) == win::kWsCaption && ManagerReportsFrames(Window());
}

core::ClientRect GtkForm::NativeClient() const {
  if (!ManagerFrame()) return CoreForm::NativeClient();
  core::ClientRect rect;
  // The form's size is the outer one, so the manager's frame is taken off: 640 x 480 with extents
  // 4, 4, 24, 4 leaves 632 x 452. A form smaller than its frame gets an empty client area, not a
  // negative one.
  rect.width = std::max(0, Width() - extents_[0] - extents_[1]);
  rect.height = std::max(0, Height() - extents_[2] - extents_[3]);
  return rect;
}

void GtkForm::FrameExtentsChanged() {
  int extents[4];
  // Extents equal to the stored ones end here, so a manager that writes the same values again
  // after a move sets off no further layout.
  if (!FrameExtents(Window(), extents) || std::equal(extents, extents + 4, extents_)) return;
  // An undecorated window's extents (none) say nothing of the frame it gets when captioned.
  if (!ManagerFrame()) return;
  // Stored before Reposition, because NativeClient subtracts these values.
  std::copy(extents, extents + 4, extents_);
  // The same outer rectangle around the new frame: the client area follows.
  Reposition(Left(), Top(), Width(), Height());
}

void GtkForm::NativeStyle() {
  const std::uint32_t style = Style();
  // A new style makes the present rectangle the normal one; the next ToggleMaximized saves it and
  // maximizes.
  maximized_ = false;
  GtkStyleContext* frame = gtk_widget_get_style_context(frame_);
  gtk_style_context_remove_class(frame, "fixed");
  gtk_style_context_remove_class(frame, "thick");
  gtk_style_context_remove_class(frame, "thin");
  const bool managed = ManagerFrame();
  gtk_window_set_decorated(Window(), managed);
  if (managed) {
    // The manager's title bar and frame, with the buttons it gives a window of fixed size.
    gtk_widget_set_visible(caption_bar_, FALSE);
    // The frame classes are already removed, so no border of ours shows inside the manager's, and
    // the buttons need no setting while their bar is hidden.
    return;
  }
  // The order matters: a captioned style holds both the dialog frame and border bits, and testing
  // the border first would give it the thin frame.
  if (style & win::kWsThickFrame)
    gtk_style_context_add_class(frame, "thick");
  else if (style & win::kWsDlgFrame)
    gtk_style_context_add_class(frame, "fixed");
  else if (style & win::kWsBorder)
    gtk_style_context_add_class(frame, "thin");
  const bool captioned = (style & win::kWsCaption) == win::kWsCaption;
  gtk_widget_set_visible(caption_bar_, captioned);
  gtk_widget_set_visible(menu_button_, (style & win::kWsSysMenu) != 0);
  gtk_widget_set_visible(close_button_, (style & win::kWsSysMenu) != 0);
  gtk_widget_set_visible(min_button_, (style & win::kWsMinimizeBox) != 0);
  gtk_widget_set_visible(max_button_, (style & win::kWsMaximizeBox) != 0);
}

void GtkForm::NativeMove(std::uint32_t) {
  // Any move or resize that comes this way ends the maximized state. ToggleMaximized relies on
  // this and sets the flag again afterwards.
  maximized_ = false;
  ApplyGeometry();
}

void GtkForm::ApplyGeometry() {
  const core::ClientRect client = NativeClient();
  if (ManagerFrame()) {
    // The manager puts its frame's outer corner where the window is moved to (north-west
    // gravity), and the frame around the size the window asks for.
    gtk_widget_set_size_request(client_area_, client.width, client.height);
    // Only the client size is requested, since the manager adds its frame outside it. The lower
    // bound of 1 is there because gtk_window_resize rejects a size of zero.
    gtk_widget_set_size_request(frame_, std::max(1, client.width), std::max(1, client.height));
    gtk_window_move(Window(), Left(), Top());
    gtk_window_resize(Window(), std::max(1, client.width), std::max(1, client.height));
    TellWindowManager();
    return;
  }
  gtk_widget_set_size_request(caption_bar_, -1, client.caption);
  // The client area first, so that a shrinking window never asks for its old room.
  gtk_widget_set_size_request(client_area_, client.width, client.height);
  // With our own frame the request is the whole outer size, as border and caption lie inside it.
  gtk_widget_set_size_request(frame_, std::max(1, Width()), std::max(1, Height()));
  gtk_window_move(Window(), Left(), Top());
  gtk_window_resize(Window(), std::max(1, Width()), std::max(1, Height()));
  TellWindowManager();
}

void GtkForm::NativeResized() {
  for (auto& listener : clientListeners_) listener();
}

void GtkForm::TellWindowManager() {
  // A captionless window over the whole screen is full screen: a window manager must know it,
  // or its panels stay on top. Without one, the placement by hand is all there is.
  const bool full = (Style() & win::kWsCaption) != win::kWsCaption && Left() == 0 && Top() == 0 &&
                    Width() == desktop_.ScreenWidth() && Height() == desktop_.ScreenHeight();
  // wmFullScreen_ holds what the manager was last told, so requests go out only on a change.
  if (full == wmFullScreen_) return;
  GdkScreen* screen = gtk_window_get_screen(Window());
  if (full && !(GDK_IS_X11_SCREEN(screen) &&
                gdk_x11_screen_supports_net_wm_hint(
                    screen, gdk_atom_intern_static_string("_NET_WM_STATE_FULLSCREEN")))) {
    // The flag stays unset here, so a later geometry change tries again, should a manager that
    // knows full screen be running by then.
    return;
  }
  wmFullScreen_ = full;
  if (full)
    gtk_window_fullscreen(Window());
  else
    gtk_window_unfullscreen(Window());
}

void GtkForm::NativeHide() {
  gtk_widget_hide(GTK_WIDGET(Window()));
}

void GtkForm::NativeShow() {
  gtk_window_move(Window(), Left(), Top());
  gtk_widget_show(GTK_WIDGET(Window()));
  // Without a window manager the position given before mapping may be lost; say it again.
  gtk_window_move(Window(), Left(), Top());
}

void GtkForm::NativeActivate() {
  Activated();
  // Presenting also shows a window that is still hidden.
  gtk_window_present(Window());
}

void GtkForm::ToggleMaximized() {
  // Maximizing is done by hand, without asking the manager. On a 1024 x 768 screen, a form at 100,
  // 80 of 640 x 480 has those four numbers saved and goes to 0, 0, 1024, 768; the next call puts
  // the saved ones back.
  int bounds[4] = {0, 0, desktop_.ScreenWidth(), desktop_.ScreenHeight()};
  if (maximized_) {
    std::copy(std::begin(restore_), std::end(restore_), bounds);
  } else {
    restore_[0] = Left();
    restore_[1] = Top();
    restore_[2] = Width();
    restore_[3] = Height();
  }
  // Worked out before Reposition and stored after it, because NativeMove clears maximized_ on the
  // way.
  const bool maximize = !maximized_;
  Reposition(bounds[0], bounds[1], bounds[2], bounds[3]);
  maximized_ = maximize;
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
      {"Minimize", (Style() & win::kWsMinimizeBox) != 0,
       [](GtkForm* f) { gtk_window_iconify(f->Window()); }},
      {"Maximize", (Style() & win::kWsMaximizeBox) != 0 && !maximized_,
       [](GtkForm* f) { f->ToggleMaximized(); }},
      {"Close", true, [](GtkForm* f) { f->Close(); }},
  };
  for (const Item& item : items) {
    GtkWidget* entry = gtk_menu_item_new_with_label(item.label);
    gtk_widget_set_sensitive(entry, item.enabled);
    // All entries share one handler whose user data is the form, so each carries its own action.
    // The items array is gone by the time an entry is chosen.
    g_object_set_data(G_OBJECT(entry), "velmora-run", reinterpret_cast<gpointer>(item.run));
    g_signal_connect(entry, "activate", G_CALLBACK(+[](GtkMenuItem* entry, gpointer self) {
                       auto* form = static_cast<GtkForm*>(self);
                       auto run = reinterpret_cast<void (*)(GtkForm*)>(
                           g_object_get_data(G_OBJECT(entry), "velmora-run"));
                       // Captures copies of the two pointers and nothing of the menu, which may be
                       // destroyed by the time the action has run.
                       DispatchEvent(form->desktop_.App(), [form, run] { run(form); });
                     }),
                     this);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), entry);
  }
  gtk_widget_show_all(menu);
  // GTK deactivates the menu before it activates the chosen entry. Destroying it at once would
  // lose the choice, so that waits for the idle loop.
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

void GtkForm::Adopt(std::unique_ptr<Player> player) {
  // The list holds pointers, so a player keeps its address as others come and go, and the
  // reference CreatePlayer returns stays good until Release or NativeDestroy.
  players_.push_back(std::move(player));
}

void GtkForm::Release(Player& player) {
  auto it = std::find_if(players_.begin(), players_.end(),
                         [&](const auto& p) { return p.get() == &player; });
  if (it == players_.end()) return;
  // Taken out of the list before it is destroyed, so the list no longer holds the player while its
  // destructor runs. A player the form does not own is ignored above.
  std::unique_ptr<Player> gone = std::move(*it);
  players_.erase(it);  // destroyed here, when gone leaves scope
}

void GtkForm::NativeDestroy() {
  // Players go first, while the window they show in still exists. A second call finds empty lists
  // and no window and does nothing.
  players_.clear();
  clientListeners_.clear();
  if (window_) {
    // Destroying takes down the child widgets and GTK's own reference; the reset then gives back
    // the form's. The plain pointers to the frame, caption and buttons must not be used after
    // this.
    gtk_widget_destroy(GTK_WIDGET(window_.get()));
    window_.reset();
  }
}

}  // namespace velmora::gtk
