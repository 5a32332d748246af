#include "platform/gtk/ruffle_player.h"

#include <span>

#include "platform/dispatch.h"
#include "platform/errors.h"
#include "platform/gtk/gtk_desktop.h"
#include "platform/gtk/gtk_form.h"
#include "platform/gtk/ruffle_view.h"
#include "platform/ruffle/load_watchdog.h"
#include "platform/ruffle/page_server.h"
#include "platform/text.h"
#include "platform/trace.h"

namespace velmora::gtk {
RufflePlayer::RufflePlayer(RuffleEngine& engine, GtkForm& owner)
    : owner_(owner),
      view_(std::make_unique<RuffleView>(engine)),
      alive_(std::make_shared<bool>(true)) {
  view_->SetMovieFilter(ruffle::RepliesMovieFilter(RuffleView::VarsUrl(), engine.trace()));
  view_->OnPlayerLost([this, weak = std::weak_ptr<bool>(alive_)] {
    // The player, and this handler with it, may be gone once the box is closed: only a copy is
    // looked at then.
    const std::weak_ptr<bool> alive = weak;
    if (alive.expired()) return;
    Application& app = owner_.Host().App();
    DispatchEvent(app, [] { throw Error(Utf8ToAnsi(ruffle::LoadWatchdog::kLostMessage)); });
    // Closed as the pupil would close it, so that the window's size is kept.
    if (!alive.expired()) (parent_ ? parent_ : &owner_)->Close();
  });
  view_->OnFSCommand([this, weak = std::weak_ptr<bool>(alive_)](const std::string& command,
                                                                const std::string& args) {
    // A handler may end the player, and this handler with it: only a copy is looked at after.
    const std::weak_ptr<bool> alive = weak;
    if (alive.expired()) return;
    // One command at a time, in the order sent: the movie runs on in its own process while a
    // handler waits, in a message box say, so what it sends meanwhile waits its turn.
    commands_.emplace_back(Utf8ToWide(command), Utf8ToWide(args));
    if (dispatching_) return;
    dispatching_ = true;
    while (!alive.expired() && !commands_.empty()) {
      const auto next = std::move(commands_.front());
      commands_.pop_front();
      if (handler_) {
        DispatchEvent(owner_.Host().App(), [&] { handler_(*this, next.first, next.second); });
      }
    }
    if (!alive.expired()) dispatching_ = false;
  });
}

RufflePlayer::~RufflePlayer() {
  *alive_ = false;
}

void RufflePlayer::Free() {
  owner_.Release(*this);
}

void RufflePlayer::SetLeft(int left) {
  left_ = left;
  Place();
}
void RufflePlayer::SetTop(int top) {
  top_ = top;
  Place();
}
void RufflePlayer::SetWidth(int width) {
  width_ = width;
  Place();
}
void RufflePlayer::SetHeight(int height) {
  height_ = height;
  Place();
}

void RufflePlayer::SetParent(Form& parent) {
  auto& form = dynamic_cast<GtkForm&>(parent);
  if (parent_ == &form) return;
  GtkWidget* widget = view_->Widget();
  if (GtkWidget* old = gtk_widget_get_parent(widget))
    gtk_container_remove(GTK_CONTAINER(old), widget);
  parent_ = &form;
  view_->Preload();
  gtk_layout_put(GTK_LAYOUT(form.ClientArea()), widget, left_, top_);
  form.OnClientChanged([this, alive = std::weak_ptr<bool>(alive_)] {
    if (!alive.expired() && align_ == Align::alClient) Place();
  });
  Place();
}

void RufflePlayer::SetAlign(Align align) {
  align_ = align;
  Place();
}

void RufflePlayer::SetVisible(bool visible) {
  visible_ = visible;
  gtk_widget_set_visible(view_->Widget(), visible);
  if (visible) view_->Focus();
}

void RufflePlayer::Place() {
  if (parent_ == nullptr) return;
  if (align_ == Align::alClient) {
    left_ = 0;
    top_ = 0;
    width_ = parent_->ClientWidth();
    height_ = parent_->ClientHeight();
  }
  GtkWidget* widget = view_->Widget();
  gtk_layout_move(GTK_LAYOUT(parent_->ClientArea()), widget, left_, top_);
  gtk_widget_set_size_request(widget, std::max(0, width_), std::max(0, height_));
}

void RufflePlayer::SetMovie(const std::u16string& movie) {
  view_->LoadMovie(WideToUtf8(movie));
}

void RufflePlayer::SetMenu(bool menu) {
  view_->SetMenu(menu);
}

void RufflePlayer::SetFlashVars(const std::u16string& flashVars) {
  view_->SetFlashVars(WideToUtf8(flashVars));
}

void RufflePlayer::SetOnFSCommand(FSCommandHandler handler) {
  handler_ = std::move(handler);
}

void RufflePlayer::DoVerb(int verb) {
  if (verb != kOleiverbShow) return;
  // Show again over the client area at its current size.
  if (parent_ == nullptr) return;
  left_ = 0;
  top_ = 0;
  width_ = parent_->ClientWidth();
  height_ = parent_->ClientHeight();
  Place();
  gtk_widget_show(view_->Widget());
  visible_ = true;
}

}  // namespace velmora::gtk
