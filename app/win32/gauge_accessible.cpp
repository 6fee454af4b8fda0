#include "gauge_accessible.h"

#include "gauge.h"

#include <commctrl.h>

#include <string>

namespace {

BSTR allocated(const std::wstring &text) {
    return SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

} // namespace

GaugeAccessible *GaugeAccessible::create(HWND gauge) {
    IAccessible *standard = nullptr;
    if (FAILED(CreateStdAccessibleObject(gauge, OBJID_CLIENT, __uuidof(IAccessible),
                                         reinterpret_cast<void **>(&standard))))
        return nullptr;
    return new GaugeAccessible(gauge, standard);
}

HRESULT GaugeAccessible::check(const VARIANT &child) const noexcept {
    if (!IsWindow(m_gauge))
        return CO_E_OBJNOTCONNECTED;
    if (child.vt != VT_I4 || child.lVal != CHILDID_SELF)
        return E_INVALIDARG;
    return S_OK;
}

HRESULT GaugeAccessible::QueryInterface(REFIID id, void **object) {
    if (!object)
        return E_POINTER;
    if (id == __uuidof(IUnknown) || id == __uuidof(IDispatch) || id == __uuidof(IAccessible)) {
        *object = static_cast<IAccessible *>(this);
        AddRef();
        return S_OK;
    }
    // The window behind the object: the system object answers for the same window.
    if (id == __uuidof(IOleWindow))
        return m_standard->QueryInterface(id, object);
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG GaugeAccessible::AddRef() {
    return InterlockedIncrement(&m_references);
}

ULONG GaugeAccessible::Release() {
    const ULONG left = InterlockedDecrement(&m_references);
    if (left == 0)
        delete this;
    return left;
}

HRESULT GaugeAccessible::GetTypeInfoCount(UINT *count) {
    return m_standard->GetTypeInfoCount(count);
}

HRESULT GaugeAccessible::GetTypeInfo(UINT index, LCID locale, ITypeInfo **info) {
    return m_standard->GetTypeInfo(index, locale, info);
}

HRESULT GaugeAccessible::GetIDsOfNames(REFIID id, LPOLESTR *names, UINT count, LCID locale,
                                       DISPID *ids) {
    return m_standard->GetIDsOfNames(id, names, count, locale, ids);
}

HRESULT GaugeAccessible::Invoke(DISPID member, REFIID id, LCID locale, WORD flags,
                                DISPPARAMS *parameters, VARIANT *result, EXCEPINFO *exception,
                                UINT *badArgument) {
    return m_standard->Invoke(member, id, locale, flags, parameters, result, exception,
                              badArgument);
}

HRESULT GaugeAccessible::get_accParent(IDispatch **parent) {
    return m_standard->get_accParent(parent);
}

HRESULT GaugeAccessible::get_accChildCount(long *count) {
    if (!count)
        return E_POINTER;
    *count = 0;
    return IsWindow(m_gauge) ? S_OK : CO_E_OBJNOTCONNECTED;
}

HRESULT GaugeAccessible::get_accChild(VARIANT, IDispatch **object) {
    if (!object)
        return E_POINTER;
    *object = nullptr;
    return E_INVALIDARG;
}

HRESULT GaugeAccessible::get_accName(VARIANT child, BSTR *name) {
    if (!name)
        return E_POINTER;
    *name = nullptr;
    if (const HRESULT checked = check(child); FAILED(checked))
        return checked;
    *name = allocated(L"Progresso");
    return *name ? S_OK : E_OUTOFMEMORY;
}

HRESULT GaugeAccessible::get_accValue(VARIANT child, BSTR *value) {
    if (!value)
        return E_POINTER;
    *value = nullptr;
    if (const HRESULT checked = check(child); FAILED(checked))
        return checked;
    // Asked of the window, which answers on its own thread whoever asks.
    const auto percent = SendMessageW(m_gauge, PBM_GETPOS, 0, 0);
    *value = allocated(std::to_wstring(percent) + L"%");
    return *value ? S_OK : E_OUTOFMEMORY;
}

HRESULT GaugeAccessible::get_accDescription(VARIANT child, BSTR *description) {
    return m_standard->get_accDescription(child, description);
}

HRESULT GaugeAccessible::get_accRole(VARIANT child, VARIANT *role) {
    if (!role)
        return E_POINTER;
    VariantInit(role);
    if (const HRESULT checked = check(child); FAILED(checked))
        return checked;
    role->vt = VT_I4;
    role->lVal = ROLE_SYSTEM_PROGRESSBAR;
    return S_OK;
}

HRESULT GaugeAccessible::get_accState(VARIANT child, VARIANT *state) {
    if (!state)
        return E_POINTER;
    VariantInit(state);
    if (const HRESULT checked = check(child); FAILED(checked))
        return checked;
    // The window's own states (invisible, offscreen, ...), never focusable: the bar takes no
    // keyboard.
    VARIANT standard;
    VariantInit(&standard);
    long bits = 0;
    if (SUCCEEDED(m_standard->get_accState(child, &standard)) && standard.vt == VT_I4)
        bits = standard.lVal & ~(STATE_SYSTEM_FOCUSABLE | STATE_SYSTEM_FOCUSED);
    bits |= STATE_SYSTEM_READONLY;
    if (SendMessageW(m_gauge, TGauge::getBusyMessage, 0, 0))
        bits |= STATE_SYSTEM_BUSY;
    state->vt = VT_I4;
    state->lVal = bits;
    return S_OK;
}

HRESULT GaugeAccessible::get_accHelp(VARIANT child, BSTR *help) {
    return m_standard->get_accHelp(child, help);
}

HRESULT GaugeAccessible::get_accHelpTopic(BSTR *file, VARIANT child, long *topic) {
    return m_standard->get_accHelpTopic(file, child, topic);
}

HRESULT GaugeAccessible::get_accKeyboardShortcut(VARIANT child, BSTR *shortcut) {
    return m_standard->get_accKeyboardShortcut(child, shortcut);
}

HRESULT GaugeAccessible::get_accFocus(VARIANT *focused) {
    if (!focused)
        return E_POINTER;
    VariantInit(focused);
    return IsWindow(m_gauge) ? S_FALSE : CO_E_OBJNOTCONNECTED;
}

HRESULT GaugeAccessible::get_accSelection(VARIANT *selected) {
    if (!selected)
        return E_POINTER;
    VariantInit(selected);
    return IsWindow(m_gauge) ? S_FALSE : CO_E_OBJNOTCONNECTED;
}

HRESULT GaugeAccessible::get_accDefaultAction(VARIANT child, BSTR *action) {
    if (!action)
        return E_POINTER;
    *action = nullptr;
    const HRESULT checked = check(child);
    return FAILED(checked) ? checked : S_FALSE;
}

HRESULT GaugeAccessible::accSelect(long, VARIANT child) {
    const HRESULT checked = check(child);
    return FAILED(checked) ? checked : S_FALSE;
}

HRESULT GaugeAccessible::accLocation(long *left, long *top, long *width, long *height,
                                     VARIANT child) {
    return m_standard->accLocation(left, top, width, height, child);
}

HRESULT GaugeAccessible::accNavigate(long direction, VARIANT start, VARIANT *end) {
    return m_standard->accNavigate(direction, start, end);
}

HRESULT GaugeAccessible::accHitTest(long left, long top, VARIANT *child) {
    return m_standard->accHitTest(left, top, child);
}

HRESULT GaugeAccessible::accDoDefaultAction(VARIANT child) {
    const HRESULT checked = check(child);
    return FAILED(checked) ? checked : DISP_E_MEMBERNOTFOUND;
}

HRESULT GaugeAccessible::put_accName(VARIANT child, BSTR) {
    const HRESULT checked = check(child);
    return FAILED(checked) ? checked : E_NOTIMPL;
}

HRESULT GaugeAccessible::put_accValue(VARIANT child, BSTR) {
    const HRESULT checked = check(child);
    return FAILED(checked) ? checked : E_NOTIMPL;
}
