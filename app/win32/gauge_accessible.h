#pragma once

#include "handles.h"

#include <oleacc.h>

// What assistive technology sees of a TGauge's window: a read-only progress bar named
// "Progresso" whose value is the shown percentage with its sign ("37%"), busy while a pass
// runs. It reads the window through its messages, so it may outlive it: then every call
// fails with CO_E_OBJNOTCONNECTED. Location, parent and navigation are the system's own
// client object's. Setting the name or the value changes nothing.
// It is one COM object: every interface it answers (IOleWindow too, which tells a reader
// the window behind it) leads back to this object, never to the system's. No call lets an
// exception out: a reader runs them inside the system's frames, often in our own process.
class GaugeAccessible final : public IAccessible, public IOleWindow {
public:
    // An object for `gauge`'s client area, one reference held by the caller; nullptr when the
    // system's client object cannot be made.
    static GaugeAccessible *create(HWND gauge) noexcept;

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void **object) noexcept override;
    ULONG STDMETHODCALLTYPE AddRef() noexcept override;
    ULONG STDMETHODCALLTYPE Release() noexcept override;

    // IDispatch, the system object's.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT *count) noexcept override;
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID locale,
                                          ITypeInfo **info) noexcept override;
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID id, LPOLESTR *names, UINT count, LCID locale,
                                            DISPID *ids) noexcept override;
    HRESULT STDMETHODCALLTYPE Invoke(DISPID member, REFIID id, LCID locale, WORD flags,
                                     DISPPARAMS *parameters, VARIANT *result, EXCEPINFO *exception,
                                     UINT *badArgument) noexcept override;

    // IAccessible
    HRESULT STDMETHODCALLTYPE get_accParent(IDispatch **parent) noexcept override;
    HRESULT STDMETHODCALLTYPE get_accChildCount(long *count) noexcept override;
    HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch **object) noexcept override;
    HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR *name) noexcept override;
    HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR *value) noexcept override;
    HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child,
                                                 BSTR *description) noexcept override;
    HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT *role) noexcept override;
    HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT *state) noexcept override;
    HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT child, BSTR *help) noexcept override;
    HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR *file, VARIANT child,
                                               long *topic) noexcept override;
    HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child,
                                                      BSTR *shortcut) noexcept override;
    HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT *focused) noexcept override;
    HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT *selected) noexcept override;
    HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR *action) noexcept override;
    HRESULT STDMETHODCALLTYPE accSelect(long how, VARIANT child) noexcept override;
    HRESULT STDMETHODCALLTYPE accLocation(long *left, long *top, long *width, long *height,
                                          VARIANT child) noexcept override;
    HRESULT STDMETHODCALLTYPE accNavigate(long direction, VARIANT start,
                                          VARIANT *end) noexcept override;
    HRESULT STDMETHODCALLTYPE accHitTest(long left, long top, VARIANT *child) noexcept override;
    HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) noexcept override;
    HRESULT STDMETHODCALLTYPE put_accName(VARIANT child, BSTR name) noexcept override;
    HRESULT STDMETHODCALLTYPE put_accValue(VARIANT child, BSTR value) noexcept override;

    // IOleWindow: the gauge's window.
    HRESULT STDMETHODCALLTYPE GetWindow(HWND *window) noexcept override;
    HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL enterMode) noexcept override;

private:
    GaugeAccessible(HWND gauge, IAccessible *standard) noexcept
        : m_gauge(gauge)
        , m_standard(standard) {}
    ~GaugeAccessible() = default;
    // S_OK for the gauge itself, E_INVALIDARG for any other child, CO_E_OBJNOTCONNECTED once
    // the window is gone.
    HRESULT check(const VARIANT &child) const noexcept;

    HWND m_gauge;
    ComPtr<IAccessible> m_standard;
    ULONG m_references = 1;
};
