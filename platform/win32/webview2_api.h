/*
 * Declares the binary contract with the WebView2 runtime: enums, one struct, COM interfaces with
 * their ids, and the type and name of the runtime's entry point. Each interface comes from one
 * method list, which a macro expands twice, once into a slot count and once into pure virtual
 * methods. Control runs from the entry point to an environment, from there to a controller and its
 * web view, and back through handler objects that the program implements. Creation is
 * asynchronous, so each of the first two steps ends in a completed handler. Nothing here is
 * checked by the linker: a mistake shows only when a call goes wrong at run time.
 */
#pragma once
// The WebView2 interfaces the player uses, declared here because no SDK header can be had for
// the build. Each method list is in the interface's vtable order as its published definition
// gives it (docs/windows.md names the sources checked); a wrong order calls the wrong method, so
// the lists are only ever changed against those sources. The lists are macros so that the test
// runtime can implement every slot from the same text.
#include <windows.h>
// After windows.h: they need its types.
#include <eventtoken.h>
#include <objidl.h>
#include <unknwn.h>

namespace velmora::win32 {

// A partial list, as the jump from 1 to 16 shows, so a value from get_ResourceContext need not be
// one of these names. ALL is meant for filters, where it matches requests of every kind.
enum COREWEBVIEW2_WEB_RESOURCE_CONTEXT {
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL = 0,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT = 1,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_OTHER = 16,
};

// Tells how much is left after a failure. When the browser process has exited, the controller and
// web view made from it are of no more use and have to be created again; when a render process has
// exited, the web view remains and can navigate anew. Newer runtimes report kinds above 2 as well,
// so a switch on this needs a way out for unknown values.
enum COREWEBVIEW2_PROCESS_FAILED_KIND {
  COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED = 0,
  COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED = 1,
  COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE = 2,
};

// Says where focus should land in the page: NEXT at its first element, as when Tab enters it,
// PREVIOUS at its last, as for Shift+Tab. PROGRAMMATIC picks no direction.
enum COREWEBVIEW2_MOVE_FOCUS_REASON {
  COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC = 0,
  COREWEBVIEW2_MOVE_FOCUS_REASON_NEXT = 1,
  COREWEBVIEW2_MOVE_FOCUS_REASON_PREVIOUS = 2,
};

// The SYSTEM kinds match WM_SYSKEYDOWN and WM_SYSKEYUP, which Windows sends for keys pressed with
// Alt and for F10. A handler that looks for KEY_DOWN alone therefore misses Alt+F4, which comes as
// kind 2.
enum COREWEBVIEW2_KEY_EVENT_KIND {
  COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN = 0,
  COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP = 1,
  COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN = 2,
  COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_UP = 3,
};

// Left without values: the type is needed only to write CapturePreview's parameter. An empty enum
// still takes the room of an int on Windows, so the method's signature keeps its shape.
enum COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT {};

// The runtime fills this in through a pointer, so the layout is part of the contract: six fields
// of 4 bytes, 24 in all. BOOL is a 4-byte integer; a C++ bool in its place would move the fields
// behind it and let the runtime write past the end.
struct COREWEBVIEW2_PHYSICAL_KEY_STATUS {
  UINT32 RepeatCount;
  UINT32 ScanCode;
  BOOL IsExtendedKey;
  BOOL IsMenuKeyDown;
  BOOL WasKeyDown;
  BOOL IsKeyReleased;
};

// Interfaces that only appear as parameters of methods the player never calls.
struct ICoreWebView2HttpRequestHeaders;
// Incomplete types like these can be pointed to, but not called or implemented, and they have no
// kIid. To use one, give it a method list and an id below, as the others have.
struct ICoreWebView2HttpResponseHeaders;
struct ICoreWebView2NewBrowserVersionAvailableEventHandler;
struct ICoreWebView2ZoomFactorChangedEventHandler;
struct ICoreWebView2MoveFocusRequestedEventHandler;
struct ICoreWebView2FocusChangedEventHandler;
struct ICoreWebView2ContentLoadingEventHandler;
struct ICoreWebView2SourceChangedEventHandler;
struct ICoreWebView2HistoryChangedEventHandler;
struct ICoreWebView2NavigationCompletedEventHandler;
struct ICoreWebView2ScriptDialogOpeningEventHandler;
struct ICoreWebView2PermissionRequestedEventHandler;
struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler;
// With no definition here, no class can implement this handler from this header; a call to
// ExecuteScript that wants no result passes null for it.
struct ICoreWebView2ExecuteScriptCompletedHandler;
struct ICoreWebView2CapturePreviewCompletedHandler;
struct ICoreWebView2CallDevToolsProtocolMethodCompletedHandler;
struct ICoreWebView2DevToolsProtocolEventReceiver;
struct ICoreWebView2DocumentTitleChangedEventHandler;
struct ICoreWebView2ContainsFullScreenElementChangedEventHandler;
struct ICoreWebView2WindowCloseRequestedEventHandler;
struct ICoreWebView2WindowFeatures;

// These are named ahead of their definitions because the lists refer to one another: the
// environment's list takes a completed handler whose Invoke takes an environment. Pointers to
// incomplete types are enough for that. Each name from here to the accelerator key handler is
// defined further down.
struct ICoreWebView2;
struct ICoreWebView2Controller;
struct ICoreWebView2Environment;
struct ICoreWebView2Settings;
struct ICoreWebView2WebResourceRequestedEventArgs;
struct ICoreWebView2WebResourceRequest;
struct ICoreWebView2WebResourceResponse;
struct ICoreWebView2WebMessageReceivedEventArgs;
struct ICoreWebView2ProcessFailedEventArgs;
struct ICoreWebView2NavigationStartingEventArgs;
struct ICoreWebView2NewWindowRequestedEventArgs;
struct ICoreWebView2AcceleratorKeyPressedEventArgs;
struct ICoreWebView2Deferral;
struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler;
struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler;
struct ICoreWebView2WebResourceRequestedEventHandler;
struct ICoreWebView2WebMessageReceivedEventHandler;
struct ICoreWebView2ProcessFailedEventHandler;
struct ICoreWebView2NavigationStartingEventHandler;
struct ICoreWebView2NewWindowRequestedEventHandler;
struct ICoreWebView2AcceleratorKeyPressedEventHandler;

// An interface's own methods, after IUnknown's three: M(name, (parameters)).
#define VELMORA_WEBVIEW2_PURE(name, params) virtual HRESULT STDMETHODCALLTYPE name params = 0;
// Drops both arguments and leaves +1, so a list expands to as many +1 terms as it has methods.
#define VELMORA_WEBVIEW2_COUNT(name, params) +1
// Defines one interface from its list. For a list of one method, kSlots becomes 3 +1 = 4, the 3
// being the slots inherited from IUnknown. The id comes in through the variadic part, because
// braces do not stop the preprocessor from splitting at their commas; the method parameters are in
// parentheses, which do. Add no other virtual function to this struct, not even a destructor: it
// would take a slot and shift the methods after it. The closing semicolon is left to each use.
#define VELMORA_WEBVIEW2_INTERFACE(interface, methods, ...)          \
  struct interface : IUnknown {                                      \
    static constexpr IID kIid = __VA_ARGS__;                         \
    static constexpr int kSlots = 3 methods(VELMORA_WEBVIEW2_COUNT); \
    methods(VELMORA_WEBVIEW2_PURE)                                   \
  }

// The factory for everything else. CreateCoreWebView2Controller only starts the work and delivers
// its result to the handler. CreateWebResourceResponse takes the headers as one string, so a
// WebResponse's list of pairs has to be joined into lines first. Strings that come back through an
// LPWSTR pointer, here and in the other lists, are allocated for the caller, who frees them with
// CoTaskMemFree.
#define VELMORA_WEBVIEW2_ENVIRONMENT(M)                                                        \
  M(CreateCoreWebView2Controller,                                                              \
    (HWND parentWindow, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler * handler))  \
  M(CreateWebResourceResponse, (IStream * content, int statusCode, LPCWSTR reasonPhrase,       \
                                LPCWSTR headers, ICoreWebView2WebResourceResponse** response)) \
  M(get_BrowserVersionString, (LPWSTR * versionInfo))                                          \
  M(add_NewBrowserVersionAvailable,                                                            \
    (ICoreWebView2NewBrowserVersionAvailableEventHandler * handler,                            \
     EventRegistrationToken * token))                                                          \
  M(remove_NewBrowserVersionAvailable, (EventRegistrationToken token))
// Five methods after IUnknown's three make kSlots 8. The id and the list belong together:
// QueryInterface is asked with the id, and what it returns is called by the list, so neither may
// change without the other.
VELMORA_WEBVIEW2_INTERFACE(
    ICoreWebView2Environment, VELMORA_WEBVIEW2_ENVIRONMENT,
    {0xb96d755e, 0x0319, 0x4e92, {0xa2, 0x96, 0x23, 0x43, 0x6f, 0x46, 0xa1, 0xfc}});

// The side of the web view that deals with its host window: place, visibility, focus, keys and
// closing. The RECT parameters of put_Bounds and SetBoundsAndZoomFactor are passed by value; on
// 32-bit Windows that puts 16 bytes on the stack, and a reference would put 4, so they cannot be
// turned into references. Releasing the last pointer is no substitute for Close, which ends the
// web view at a known moment.
#define VELMORA_WEBVIEW2_CONTROLLER(M)                                                          \
  M(get_IsVisible, (BOOL * isVisible))                                                          \
  M(put_IsVisible, (BOOL isVisible))                                                            \
  M(get_Bounds, (RECT * bounds))                                                                \
  M(put_Bounds, (RECT bounds))                                                                  \
  M(get_ZoomFactor, (double* zoomFactor))                                                       \
  M(put_ZoomFactor, (double zoomFactor))                                                        \
  M(add_ZoomFactorChanged,                                                                      \
    (ICoreWebView2ZoomFactorChangedEventHandler * handler, EventRegistrationToken * token))     \
  M(remove_ZoomFactorChanged, (EventRegistrationToken token))                                   \
  M(SetBoundsAndZoomFactor, (RECT bounds, double zoomFactor))                                   \
  M(MoveFocus, (COREWEBVIEW2_MOVE_FOCUS_REASON reason))                                         \
  M(add_MoveFocusRequested,                                                                     \
    (ICoreWebView2MoveFocusRequestedEventHandler * handler, EventRegistrationToken * token))    \
  M(remove_MoveFocusRequested, (EventRegistrationToken token))                                  \
  M(add_GotFocus,                                                                               \
    (ICoreWebView2FocusChangedEventHandler * handler, EventRegistrationToken * token))          \
  M(remove_GotFocus, (EventRegistrationToken token))                                            \
  M(add_LostFocus,                                                                              \
    (ICoreWebView2FocusChangedEventHandler * handler, EventRegistrationToken * token))          \
  M(remove_LostFocus, (EventRegistrationToken token))                                           \
  M(add_AcceleratorKeyPressed,                                                                  \
    (ICoreWebView2AcceleratorKeyPressedEventHandler * handler, EventRegistrationToken * token)) \
  M(remove_AcceleratorKeyPressed, (EventRegistrationToken token))                               \
  M(get_ParentWindow, (HWND * parentWindow))                                                    \
  M(put_ParentWindow, (HWND parentWindow))                                                      \
  M(NotifyParentWindowPositionChanged, ())                                                      \
  M(Close, ())                                                                                  \
  M(get_CoreWebView2, (ICoreWebView2 * *coreWebView2))
// 23 methods, so kSlots is 26 and get_CoreWebView2 sits in the last slot, index 25 counted from 0.
// A method lost anywhere in the list would make that call land one slot early.
VELMORA_WEBVIEW2_INTERFACE(
    ICoreWebView2Controller, VELMORA_WEBVIEW2_CONTROLLER,
    {0x4d00c0d1, 0x9434, 0x4eb6, {0x80, 0x78, 0x86, 0x97, 0xa5, 0x60, 0x33, 0x4f}});

// The page itself: navigation, scripts, messages and events. An add_ method writes a token that
// the matching remove_ method needs, so whoever registers a handler keeps the token for as long as
// it may want to take it off. WebResourceRequested needs two calls: add_WebResourceRequested
// registers the handler, but the event is raised only for addresses and kinds that
// AddWebResourceRequestedFilter has named. The many methods nobody calls must stay, since they
// hold the places of those behind them.
#define VELMORA_WEBVIEW2_WEBVIEW(M)                                                                \
  M(get_Settings, (ICoreWebView2Settings * *settings))                                             \
  M(get_Source, (LPWSTR * uri))                                                                    \
  M(Navigate, (LPCWSTR uri))                                                                       \
  M(NavigateToString, (LPCWSTR htmlContent))                                                       \
  M(add_NavigationStarting,                                                                        \
    (ICoreWebView2NavigationStartingEventHandler * handler, EventRegistrationToken * token))       \
  M(remove_NavigationStarting, (EventRegistrationToken token))                                     \
  M(add_ContentLoading,                                                                            \
    (ICoreWebView2ContentLoadingEventHandler * handler, EventRegistrationToken * token))           \
  M(remove_ContentLoading, (EventRegistrationToken token))                                         \
  M(add_SourceChanged,                                                                             \
    (ICoreWebView2SourceChangedEventHandler * handler, EventRegistrationToken * token))            \
  M(remove_SourceChanged, (EventRegistrationToken token))                                          \
  M(add_HistoryChanged,                                                                            \
    (ICoreWebView2HistoryChangedEventHandler * handler, EventRegistrationToken * token))           \
  M(remove_HistoryChanged, (EventRegistrationToken token))                                         \
  M(add_NavigationCompleted,                                                                       \
    (ICoreWebView2NavigationCompletedEventHandler * handler, EventRegistrationToken * token))      \
  M(remove_NavigationCompleted, (EventRegistrationToken token))                                    \
  M(add_FrameNavigationStarting,                                                                   \
    (ICoreWebView2NavigationStartingEventHandler * handler, EventRegistrationToken * token))       \
  M(remove_FrameNavigationStarting, (EventRegistrationToken token))                                \
  M(add_FrameNavigationCompleted,                                                                  \
    (ICoreWebView2NavigationCompletedEventHandler * handler, EventRegistrationToken * token))      \
  M(remove_FrameNavigationCompleted, (EventRegistrationToken token))                               \
  M(add_ScriptDialogOpening,                                                                       \
    (ICoreWebView2ScriptDialogOpeningEventHandler * handler, EventRegistrationToken * token))      \
  M(remove_ScriptDialogOpening, (EventRegistrationToken token))                                    \
  M(add_PermissionRequested,                                                                       \
    (ICoreWebView2PermissionRequestedEventHandler * handler, EventRegistrationToken * token))      \
  M(remove_PermissionRequested, (EventRegistrationToken token))                                    \
  M(add_ProcessFailed,                                                                             \
    (ICoreWebView2ProcessFailedEventHandler * handler, EventRegistrationToken * token))            \
  M(remove_ProcessFailed, (EventRegistrationToken token))                                          \
  M(AddScriptToExecuteOnDocumentCreated,                                                           \
    (LPCWSTR javaScript,                                                                           \
     ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler * handler))                  \
  M(RemoveScriptToExecuteOnDocumentCreated, (LPCWSTR id))                                          \
  M(ExecuteScript, (LPCWSTR javaScript, ICoreWebView2ExecuteScriptCompletedHandler * handler))     \
  M(CapturePreview, (COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT imageFormat, IStream * imageStream, \
                     ICoreWebView2CapturePreviewCompletedHandler * handler))                       \
  M(Reload, ())                                                                                    \
  M(PostWebMessageAsJson, (LPCWSTR webMessageAsJson))                                              \
  M(PostWebMessageAsString, (LPCWSTR webMessageAsString))                                          \
  M(add_WebMessageReceived,                                                                        \
    (ICoreWebView2WebMessageReceivedEventHandler * handler, EventRegistrationToken * token))       \
  M(remove_WebMessageReceived, (EventRegistrationToken token))                                     \
  M(CallDevToolsProtocolMethod,                                                                    \
    (LPCWSTR methodName, LPCWSTR parametersAsJson,                                                 \
     ICoreWebView2CallDevToolsProtocolMethodCompletedHandler * handler))                           \
  M(get_BrowserProcessId, (UINT32 * value))                                                        \
  M(get_CanGoBack, (BOOL * canGoBack))                                                             \
  M(get_CanGoForward, (BOOL * canGoForward))                                                       \
  M(GoBack, ())                                                                                    \
  M(GoForward, ())                                                                                 \
  M(GetDevToolsProtocolEventReceiver,                                                              \
    (LPCWSTR eventName, ICoreWebView2DevToolsProtocolEventReceiver * *receiver))                   \
  M(Stop, ())                                                                                      \
  M(add_NewWindowRequested,                                                                        \
    (ICoreWebView2NewWindowRequestedEventHandler * handler, EventRegistrationToken * token))       \
  M(remove_NewWindowRequested, (EventRegistrationToken token))                                     \
  M(add_DocumentTitleChanged,                                                                      \
    (ICoreWebView2DocumentTitleChangedEventHandler * handler, EventRegistrationToken * token))     \
  M(remove_DocumentTitleChanged, (EventRegistrationToken token))                                   \
  M(get_DocumentTitle, (LPWSTR * title))                                                           \
  M(AddHostObjectToScript, (LPCWSTR name, VARIANT * object))                                       \
  M(RemoveHostObjectFromScript, (LPCWSTR name))                                                    \
  M(OpenDevToolsWindow, ())                                                                        \
  M(add_ContainsFullScreenElementChanged,                                                          \
    (ICoreWebView2ContainsFullScreenElementChangedEventHandler * handler,                          \
     EventRegistrationToken * token))                                                              \
  M(remove_ContainsFullScreenElementChanged, (EventRegistrationToken token))                       \
  M(get_ContainsFullScreenElement, (BOOL * containsFullScreenElement))                             \
  M(add_WebResourceRequested,                                                                      \
    (ICoreWebView2WebResourceRequestedEventHandler * handler, EventRegistrationToken * token))     \
  M(remove_WebResourceRequested, (EventRegistrationToken token))                                   \
  M(AddWebResourceRequestedFilter,                                                                 \
    (LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT resourceContext))                              \
  M(RemoveWebResourceRequestedFilter,                                                              \
    (LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT resourceContext))                              \
  M(add_WindowCloseRequested,                                                                      \
    (ICoreWebView2WindowCloseRequestedEventHandler * handler, EventRegistrationToken * token))     \
  M(remove_WindowCloseRequested, (EventRegistrationToken token))
// 58 methods, so kSlots is 61. Newer methods do not belong at the end of this list: WebView2 puts
// them in derived interfaces with ids of their own, which are reached through QueryInterface.
VELMORA_WEBVIEW2_INTERFACE(
    ICoreWebView2, VELMORA_WEBVIEW2_WEBVIEW,
    {0x76eceacb, 0x0462, 0x4d94, {0xac, 0x83, 0x42, 0x3a, 0x67, 0x93, 0x77, 0x5e}});

// Nine switches, each a get and put pair with get first. Changes apply from the next navigation,
// so a value meant for the first page has to be put before Navigate. With IsWebMessageEnabled off,
// what the page posts does not reach the WebMessageReceived handler.
#define VELMORA_WEBVIEW2_SETTINGS(M)                      \
  M(get_IsScriptEnabled, (BOOL * enabled))                \
  M(put_IsScriptEnabled, (BOOL enabled))                  \
  M(get_IsWebMessageEnabled, (BOOL * enabled))            \
  M(put_IsWebMessageEnabled, (BOOL enabled))              \
  M(get_AreDefaultScriptDialogsEnabled, (BOOL * enabled)) \
  M(put_AreDefaultScriptDialogsEnabled, (BOOL enabled))   \
  M(get_IsStatusBarEnabled, (BOOL * enabled))             \
  M(put_IsStatusBarEnabled, (BOOL enabled))               \
  M(get_AreDevToolsEnabled, (BOOL * enabled))             \
  M(put_AreDevToolsEnabled, (BOOL enabled))               \
  M(get_AreDefaultContextMenusEnabled, (BOOL * enabled))  \
  M(put_AreDefaultContextMenusEnabled, (BOOL enabled))    \
  M(get_AreHostObjectsAllowed, (BOOL * allowed))          \
  M(put_AreHostObjectsAllowed, (BOOL allowed))            \
  M(get_IsZoomControlEnabled, (BOOL * enabled))           \
  M(put_IsZoomControlEnabled, (BOOL enabled))             \
  M(get_IsBuiltInErrorPageEnabled, (BOOL * enabled))      \
  M(put_IsBuiltInErrorPageEnabled, (BOOL enabled))
// 18 methods, so kSlots is 21.
VELMORA_WEBVIEW2_INTERFACE(
    ICoreWebView2Settings, VELMORA_WEBVIEW2_SETTINGS,
    {0xe562e4f0, 0xd7fa, 0x43ac, {0x8d, 0x71, 0xc0, 0x51, 0x50, 0x49, 0x9f, 0x00}});

// One intercepted request and the place for its answer. To answer at once, put_Response is called
// before the handler returns. To answer later, as when WebPageHost::Respond returns none, the
// handler takes a deferral with GetDeferral before it returns and holds its own reference to these
// arguments; afterwards put_Response comes first and the deferral's Complete second. A request
// left without a response goes on to the network as usual.
#define VELMORA_WEBVIEW2_RESOURCE_REQUESTED_ARGS(M)               \
  M(get_Request, (ICoreWebView2WebResourceRequest * *request))    \
  M(get_Response, (ICoreWebView2WebResourceResponse * *response)) \
  M(put_Response, (ICoreWebView2WebResourceResponse * response))  \
  M(GetDeferral, (ICoreWebView2Deferral * *deferral))             \
  M(get_ResourceContext, (COREWEBVIEW2_WEB_RESOURCE_CONTEXT * context))
VELMORA_WEBVIEW2_INTERFACE(
    ICoreWebView2WebResourceRequestedEventArgs, VELMORA_WEBVIEW2_RESOURCE_REQUESTED_ARGS,
    {0x453e667f, 0x12c7, 0x49d4, {0xbe, 0x6d, 0xdd, 0xbe, 0x79, 0x56, 0xf5, 0x7a}});

// The request as the page made it. get_Uri gives the whole address, scheme and host included,
// which is the form WebPageHost::Respond expects. get_Content can succeed and still give a null
// stream, as a GET has no body.
#define VELMORA_WEBVIEW2_REQUEST(M)    \
  M(get_Uri, (LPWSTR * uri))           \
  M(put_Uri, (LPCWSTR uri))            \
  M(get_Method, (LPWSTR * method))     \
  M(put_Method, (LPCWSTR method))      \
  M(get_Content, (IStream * *content)) \
  M(put_Content, (IStream * content))  \
  M(get_Headers, (ICoreWebView2HttpRequestHeaders * *headers))
VELMORA_WEBVIEW2_INTERFACE(
    ICoreWebView2WebResourceRequest, VELMORA_WEBVIEW2_REQUEST,
    {0x97055cd4, 0x512c, 0x4264, {0x8b, 0x5f, 0xe3, 0xf4, 0x46, 0xce, 0xa6, 0xa5}});

// Objects of this kind come from the environment's CreateWebResourceResponse; the program fills
// one in but does not implement it. The content stream is read by the runtime after it has been
// handed over, so its data must not be tied to the caller's stack.
#define VELMORA_WEBVIEW2_RESPONSE(M)                            \
  M(get_Content, (IStream * *content))                          \
  M(put_Content, (IStream * content))                           \
  M(get_Headers, (ICoreWebView2HttpResponseHeaders * *headers)) \
  M(get_StatusCode, (int* statusCode))                          \
  M(put_StatusCode, (int statusCode))                           \
  M(get_ReasonPhrase, (LPWSTR * reasonPhrase))                  \
  M(put_ReasonPhrase, (LPCWSTR reasonPhrase))
VELMORA_WEBVIEW2_INTERFACE(
    ICoreWebView2WebResourceResponse, VELMORA_WEBVIEW2_RESPONSE,
    {0xaafcc94f, 0xfa27, 0x48fd, {0x97, 0xdf, 0x83, 0x0e, 0xf7, 0x5a, 0xae, 0xc9}});

// A list of a single method, giving kSlots 3 +1 = 4. Until Complete is called the page's request
// stays open, so each deferral taken needs its Complete on every path, including those where no
// response could be made.
#define VELMORA_WEBVIEW2_DEFERRAL(M) M(Complete, ())
VELMORA_WEBVIEW2_INTERFACE(
    ICoreWebView2Deferral, VELMORA_WEBVIEW2_DEFERRAL,
    {0xc10e7f7b, 0xb585, 0x46f0, {0xa6, 0x23, 0x8b, 0xef, 0xbf, 0x3e, 0x4e, 0xe0}});

// get_WebMessageAsJson works for whatever the page posted, while TryGetWebMessageAsString fails
// unless it was a string. The two differ for strings as well: a posted ready comes back from the
// first with its quotation marks, as JSON text, and from the second without them.
// WebPageHost::OnMessage takes the JSON form.
#define VELMORA_WEBVIEW2_MESSAGE_ARGS(M)               \
  M(get_Source, (LPWSTR * source))                     \
  M(get_WebMessageAsJson, (LPWSTR * webMessageAsJson)) \
  M(TryGetWebMessageAsString, (LPWSTR * webMessageAsString))
VELMORA_WEBVIEW2_INTERFACE(
    ICoreWebView2WebMessageReceivedEventArgs, VELMORA_WEBVIEW2_MESSAGE_ARGS,
    {0x0f99a40c, 0xe962, 0x4207, {0x9e, 0x92, 0xe3, 0xd5, 0x42, 0xef, 0xf8, 0x49}});

// The base arguments carry the kind alone, with no exit code or reason, so the choice of recovery
// rests on that one value.
#define VELMORA_WEBVIEW2_PROCESS_FAILED_ARGS(M) \
  M(get_ProcessFailedKind, (COREWEBVIEW2_PROCESS_FAILED_KIND * kind))
VELMORA_WEBVIEW2_INTERFACE(
    ICoreWebView2ProcessFailedEventArgs, VELMORA_WEBVIEW2_PROCESS_FAILED_ARGS,
    {0x8155a9a4, 0x1474, 0x4a86, {0x8c, 0xae, 0x15, 0x1b, 0x0f, 0xa6, 0xb8, 0xca}});

// Lets a handler look at the address and stop the navigation with put_Cancel. There is no
// GetDeferral in this list, so the decision has to be made before Invoke returns; without a
// put_Cancel the navigation goes ahead.
#define VELMORA_WEBVIEW2_NAVIGATION_STARTING_ARGS(M)                         \
  M(get_Uri, (LPWSTR * uri))                                                 \
  M(get_IsUserInitiated, (BOOL * isUserInitiated))                           \
  M(get_IsRedirected, (BOOL * isRedirected))                                 \
  M(get_RequestHeaders, (ICoreWebView2HttpRequestHeaders * *requestHeaders)) \
  M(get_Cancel, (BOOL * cancel))                                             \
  M(put_Cancel, (BOOL cancel))                                               \
  M(get_NavigationId, (UINT64 * navigationId))
// Seven methods, so kSlots is 10.
VELMORA_WEBVIEW2_INTERFACE(
    ICoreWebView2NavigationStartingEventArgs, VELMORA_WEBVIEW2_NAVIGATION_STARTING_ARGS,
    {0x5b495469, 0xe119, 0x438a, {0x9b, 0x18, 0x76, 0x04, 0xf2, 0x5f, 0x2e, 0x49}});

// Here put_NewWindow and put_Handled stand before their get_ methods, unlike in the other lists.
// Putting them in the usual order would look tidier and swap the calls. Setting Handled without
// giving a NewWindow means that no window opens at all; leaving both alone lets the runtime open
// one of its own.
#define VELMORA_WEBVIEW2_NEW_WINDOW_ARGS(M)           \
  M(get_Uri, (LPWSTR * uri))                          \
  M(put_NewWindow, (ICoreWebView2 * newWindow))       \
  M(get_NewWindow, (ICoreWebView2 * *newWindow))      \
  M(put_Handled, (BOOL handled))                      \
  M(get_Handled, (BOOL * handled))                    \
  M(get_IsUserInitiated, (BOOL * isUserInitiated))    \
  M(GetDeferral, (ICoreWebView2Deferral * *deferral)) \
  M(get_WindowFeatures, (ICoreWebView2WindowFeatures * *value))
VELMORA_WEBVIEW2_INTERFACE(
    ICoreWebView2NewWindowRequestedEventArgs, VELMORA_WEBVIEW2_NEW_WINDOW_ARGS,
    {0x34acb11c, 0xfc37, 0x4418, {0x91, 0x32, 0xf9, 0xc2, 0x1d, 0x1e, 0xaf, 0xb9}});

// One key press that the browser might treat as a shortcut. get_KeyEventLParam gives the bits in
// the form of a key message's lParam, and get_PhysicalKeyStatus gives the same facts unpacked.
// put_Handled with TRUE keeps the key from the browser and the page, and must be called before
// Invoke returns, as there is no deferral here.
#define VELMORA_WEBVIEW2_KEY_ARGS(M)                                               \
  M(get_KeyEventKind, (COREWEBVIEW2_KEY_EVENT_KIND * keyEventKind))                \
  M(get_VirtualKey, (UINT * virtualKey))                                           \
  M(get_KeyEventLParam, (INT * lParam))                                            \
  M(get_PhysicalKeyStatus, (COREWEBVIEW2_PHYSICAL_KEY_STATUS * physicalKeyStatus)) \
  M(get_Handled, (BOOL * handled))                                                 \
  M(put_Handled, (BOOL handled))
VELMORA_WEBVIEW2_INTERFACE(
    ICoreWebView2AcceleratorKeyPressedEventArgs, VELMORA_WEBVIEW2_KEY_ARGS,
    {0x9f760f8a, 0xfb79, 0x42be, {0x99, 0x90, 0x7b, 0x56, 0x90, 0x0f, 0xa9, 0xc7}});

// The completed and event handlers: one Invoke each.
#define VELMORA_WEBVIEW2_ENVIRONMENT_COMPLETED(M) \
  M(Invoke, (HRESULT errorCode, ICoreWebView2Environment * environment))
// The environment is usable only when errorCode is a success; on failure the pointer may be null.
// It is lent for the length of the call, by the usual COM rule for parameters, so a handler that
// keeps it must add a reference.
VELMORA_WEBVIEW2_INTERFACE(
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
    VELMORA_WEBVIEW2_ENVIRONMENT_COMPLETED,
    {0x4e8a3389, 0xc9d8, 0x4bd2, {0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d}});

// Called after CreateCoreWebView2Controller has returned, so success from that call says only that
// the work began; whether there is a controller is known here. The same rules hold for errorCode
// and the borrowed pointer as for the environment.
#define VELMORA_WEBVIEW2_CONTROLLER_COMPLETED(M) \
  M(Invoke, (HRESULT errorCode, ICoreWebView2Controller * controller))
VELMORA_WEBVIEW2_INTERFACE(
    ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
    VELMORA_WEBVIEW2_CONTROLLER_COMPLETED,
    {0x6c4819f3, 0xc9b7, 0x4260, {0x81, 0x27, 0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c}});

// Runs for requests matching a filter. The arguments are lent for the call; a handler that answers
// later adds its own reference to them besides taking the deferral.
#define VELMORA_WEBVIEW2_RESOURCE_REQUESTED(M) \
  M(Invoke, (ICoreWebView2 * sender, ICoreWebView2WebResourceRequestedEventArgs * args))
VELMORA_WEBVIEW2_INTERFACE(
    ICoreWebView2WebResourceRequestedEventHandler, VELMORA_WEBVIEW2_RESOURCE_REQUESTED,
    {0xab00b74c, 0x15f1, 0x4646, {0x80, 0xe8, 0xe7, 0x63, 0x41, 0xd2, 0x5d, 0x71}});

// Runs once for each message the page posts; the text is fetched from args within the call.
#define VELMORA_WEBVIEW2_MESSAGE_RECEIVED(M) \
  M(Invoke, (ICoreWebView2 * sender, ICoreWebView2WebMessageReceivedEventArgs * args))
VELMORA_WEBVIEW2_INTERFACE(
    ICoreWebView2WebMessageReceivedEventHandler, VELMORA_WEBVIEW2_MESSAGE_RECEIVED,
    {0x57213f19, 0x00e6, 0x49fa, {0x8e, 0x07, 0x89, 0x8e, 0xa0, 0x1e, 0xcb, 0xd2}});

// Registered on the web view, so a web view made anew after a browser exit needs its handlers
// added again.
#define VELMORA_WEBVIEW2_PROCESS_FAILED(M) \
  M(Invoke, (ICoreWebView2 * sender, ICoreWebView2ProcessFailedEventArgs * args))
VELMORA_WEBVIEW2_INTERFACE(
    ICoreWebView2ProcessFailedEventHandler, VELMORA_WEBVIEW2_PROCESS_FAILED,
    {0x79e0aea4, 0x990b, 0x42d9, {0xaa, 0x1d, 0x0f, 0xcc, 0x2e, 0x5b, 0xc7, 0xf1}});

// One handler type serves both add_NavigationStarting and add_FrameNavigationStarting. An object
// registered with both cannot tell from its parameters' types whether the page or a frame inside
// it is navigating, so separate objects are needed where that matters.
#define VELMORA_WEBVIEW2_NAVIGATION_STARTING(M) \
  M(Invoke, (ICoreWebView2 * sender, ICoreWebView2NavigationStartingEventArgs * args))
VELMORA_WEBVIEW2_INTERFACE(
    ICoreWebView2NavigationStartingEventHandler, VELMORA_WEBVIEW2_NAVIGATION_STARTING,
    {0x9adbe429, 0xf36d, 0x432b, {0x9d, 0xdc, 0xf8, 0x88, 0x1f, 0xbd, 0x76, 0xe3}});

// Raised for window.open and for links that ask for a window of their own.
#define VELMORA_WEBVIEW2_NEW_WINDOW(M) \
  M(Invoke, (ICoreWebView2 * sender, ICoreWebView2NewWindowRequestedEventArgs * args))
VELMORA_WEBVIEW2_INTERFACE(
    ICoreWebView2NewWindowRequestedEventHandler, VELMORA_WEBVIEW2_NEW_WINDOW,
    {0xd4c185fe, 0xc81c, 0x4989, {0x97, 0xaf, 0x2d, 0x3f, 0xa7, 0xab, 0x56, 0x51}});

// The sender is the controller here and the web view in the other event handlers above, because
// keys belong to the controller's events. A handler that needs the page gets it through
// get_CoreWebView2.
#define VELMORA_WEBVIEW2_ACCELERATOR_KEY(M) \
  M(Invoke, (ICoreWebView2Controller * sender, ICoreWebView2AcceleratorKeyPressedEventArgs * args))
// Like the other handlers, one method and kSlots 4.
VELMORA_WEBVIEW2_INTERFACE(
    ICoreWebView2AcceleratorKeyPressedEventHandler, VELMORA_WEBVIEW2_ACCELERATOR_KEY,
    {0xb29c7e28, 0xfa79, 0x41a8, {0x8e, 0x44, 0x65, 0x81, 0x1c, 0x76, 0xdc, 0xb2}});

// The runtime's own entry point, exported by EmbeddedBrowserWebView.dll and called by the SDK's
// loader once it has found the runtime. runtimeType: 0 an installed (evergreen) runtime, 1 a
// fixed-version one in a folder of its own.
using CreateWebViewEnvironmentWithOptionsInternal = HRESULT(STDMETHODCALLTYPE*)(
    bool checkRunningInstance, int runtimeType, LPCWSTR userDataFolder, IUnknown* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);
// Narrow characters, because GetProcAddress takes export names in that form only. The address it
// returns has no type, so it must be cast to the function type above; name and type have to be
// kept in step by hand.
inline constexpr char kCreateEnvironmentExport[] = "CreateWebViewEnvironmentWithOptionsInternal";

}  // namespace velmora::win32
