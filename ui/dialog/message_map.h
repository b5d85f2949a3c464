#pragma once

#include <span>

#include "icon.h"
#include "messages.h"

// A dialog class's message table: which handler gets which message. A class
// writes one constant array of entries made by the helpers below, e.g.
//   constexpr dlg::MessageEntry kMessages[] = {
//       dlg::OnBnClicked<&CAppPage::OnRun>(IDC_BTN_RUN),
//   };
// and returns it from GetMessageMap.
namespace dlg {

class Dialog;

struct MessageEntry {
    MessageKind kind;
    int code;
    int controlId;
    void (*thunk)(Dialog& dialog, Message& message);
};

using MessageMap = std::span<const MessageEntry>;

namespace detail {

template <typename Member>
struct HandlerClass;
template <typename C, typename F>
struct HandlerClass<F C::*> {
    using type = C;
};

template <auto Handler>
auto& Target(Dialog& dialog) {
    return static_cast<typename HandlerClass<decltype(Handler)>::type&>(dialog);
}

template <auto Handler>
void Plain(Dialog& dialog, Message&) {
    (Target<Handler>(dialog).*Handler)();
}

template <auto Handler>
void Notify(Dialog& dialog, Message& message) {
    NotifyHeader header{message.controlId, message.code};
    long result = 0;
    (Target<Handler>(dialog).*Handler)(&header, &result);
    message.result = result;
}

template <auto Handler>
void SysCommand(Dialog& dialog, Message& message) {
    (Target<Handler>(dialog).*Handler)(message.command, message.lParam);
}

template <auto Handler>
void QueryDragIcon(Dialog& dialog, Message& message) {
    const Icon icon = (Target<Handler>(dialog).*Handler)();
    message.result = icon.ResourceId();
}

template <auto Handler>
void ShowWindow(Dialog& dialog, Message& message) {
    (Target<Handler>(dialog).*Handler)(message.show);
}

}  // namespace detail

// void Handler()
template <auto Handler>
constexpr MessageEntry OnBnClicked(int controlId) {
    return {MessageKind::kCommand, kBnClicked, controlId, &detail::Plain<Handler>};
}

// void Handler()
template <auto Handler>
constexpr MessageEntry OnCbnSelchange(int controlId) {
    return {MessageKind::kCommand, kCbnSelchange, controlId, &detail::Plain<Handler>};
}

// void Handler(NotifyHeader*, long* result)
template <auto Handler>
constexpr MessageEntry OnTcnSelchange(int controlId) {
    return {MessageKind::kNotify, kTcnSelchange, controlId, &detail::Notify<Handler>};
}

// void Handler(unsigned command, long lParam)
template <auto Handler>
constexpr MessageEntry OnWmSysCommand() {
    return {MessageKind::kSysCommand, 0, 0, &detail::SysCommand<Handler>};
}

// void Handler()
template <auto Handler>
constexpr MessageEntry OnWmPaint() {
    return {MessageKind::kPaint, 0, 0, &detail::Plain<Handler>};
}

// Icon Handler()
template <auto Handler>
constexpr MessageEntry OnWmQueryDragIcon() {
    return {MessageKind::kQueryDragIcon, 0, 0, &detail::QueryDragIcon<Handler>};
}

// void Handler(bool show)
template <auto Handler>
constexpr MessageEntry OnWmShowWindow() {
    return {MessageKind::kShowWindow, 0, 0, &detail::ShowWindow<Handler>};
}

// void Handler()
template <auto Handler>
constexpr MessageEntry OnWmDestroy() {
    return {MessageKind::kDestroy, 0, 0, &detail::Plain<Handler>};
}

}  // namespace dlg
