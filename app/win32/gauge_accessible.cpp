#include "gauge_accessible.h"

#include "gauge.h"

#include <commctrl.h>

#include <cwchar>
#include <iterator>
#include <new>

GaugeAccessible *GaugeAccessible::create(HWND gauge) noexcept {
    IAccessible *standard = nullptr;
    if (FAILED(CreateStdAccessibleObject(gauge, OBJID_CLIENT, __uuidof(IAccessible),
                                         reinterpret_cast<void **>(&standard))))
        return nullptr;
    auto *created = new (std::nothrow) GaugeAccessible(gauge, standard);
    if (!created)
        standard->Release();
    return created;
}

HRESULT GaugeAccessible::check(const VARIANT &child) const noexcept {
    if (!IsWindow(m_gauge))
        return CO_E_OBJNOTCONNECTED;
    if (child.vt != VT_I4 || child.lVal != CHILDID_SELF)
        return E_INVALIDARG;
    return S_OK;
}

HRESULT GaugeAccessible::QueryInterface(REFIID id, void **object) noexcept {
    if (!object)
        return E_POINTER;
    if (id == __uuidof(IUnknown) || id == __uuidof(IDispatch) || id == __uuidof(IAccessible)) {
        *object = static_cast<IAccessible *>(this);
    } else if (id == __uuidof(IOleWindow)) {
        // Our own: the system object's would answer IAccessible as a plain client.
        *object = static_cast<IOleWindow *>(this);
    } else {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG GaugeAccessible::AddRef() noexcept {
    return InterlockedIncrement(&m_references);
}

ULONG GaugeAccessible::Release() noexcept {
    const ULONG left = InterlockedDecrement(&m_references);
    if (left == 0)
        delete this;
    return left;
}

HRESULT GaugeAccessible::GetTypeInfoCount(UINT *count) noexcept {
    return m_standard->GetTypeInfoCount(count);
}

HRESULT GaugeAccessible::GetTypeInfo(UINT index, LCID locale, ITypeInfo **info) noexcept {
    return m_standard->GetTypeInfo(index, locale, info);
}

HRESULT GaugeAccessible::GetIDsOfNames(REFIID id, LPOLESTR *names, UINT count, LCID locale,
                                       DISPID *ids) noexcept {
    return m_standard->GetIDsOfNames(id, names, count, locale, ids);
}

HRESULT GaugeAccessible::Invoke(DISPID member, REFIID id, LCID locale, WORD flags,
                                DISPPARAMS *parameters, VARIANT *result, EXCEPINFO *exception,
                                UINT *badArgument) noexcept {
    return m_standard->Invoke(member, id, locale, flags, parameters, result, exception,
                              badArgument);
}

HRESULT GaugeAccessible::get_accParent(IDispatch **parent) noexcept {
    return m_standard->get_accParent(parent);
}

HRESULT GaugeAccessible::get_accChildCount(long *count) noexcept {
    if (!count)
        return E_POINTER;
    *count = 0;
    return IsWindow(m_gauge) ? S_OK : CO_E_OBJNOTCONNECTED;
}

HRESULT GaugeAccessible::get_accChild(VARIANT, IDispatch **object) noexcept {
    if (!object)
        return E_POINTER;
    *object = nullptr;
    return E_INVALIDARG;
}

HRESULT GaugeAccessible::get_accName(VARIANT child, BSTR *name) noexcept {
    if (!name)
        return E_POINTER;
    *name = nullptr;
    if (const HRESULT checked = check(child); FAILED(checked))
        return checked;
    *name = SysAllocString(L"Progresso");
    return *name ? S_OK : E_OUTOFMEMORY;
}

HRESULT GaugeAccessible::get_accValue(VARIANT child, BSTR *value) noexcept {
    if (!value)
        return E_POINTER;
    *value = nullptr;
    if (const HRESULT checked = check(child); FAILED(checked))
        return checked;
    // Asked of the window, which answers on its own thread whoever asks.
    const auto percent = static_cast<int>(SendMessageW(m_gauge, PBM_GETPOS, 0, 0));
    wchar_t text[16];
    if (std::swprintf(text, std::size(text), L"%d%%", percent) < 0)
        return E_FAIL;
    *value = SysAllocString(text);
    return *value ? S_OK : E_OUTOFMEMORY;
}

HRESULT GaugeAccessible::get_accDescription(VARIANT child, BSTR *description) noexcept {
    return m_standard->get_accDescription(child, description);
}

HRESULT GaugeAccessible::get_accRole(VARIANT child, VARIANT *role) noexcept {
    if (!role)
        return E_POINTER;
    VariantInit(role);
    if (const HRESULT checked = check(child); FAILED(checked))
        return checked;
    role->vt = VT_I4;
    role->lVal = ROLE_SYSTEM_PROGRESSBAR;
    return S_OK;
}

HRESULT GaugeAccessible::get_accState(VARIANT child, VARIANT *state) noexcept {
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

HRESULT GaugeAccessible::get_accHelp(VARIANT child, BSTR *help) noexcept {
    return m_standard->get_accHelp(child, help);
}

HRESULT GaugeAccessible::get_accHelpTopic(BSTR *file, VARIANT child, long *topic) noexcept {
    return m_standard->get_accHelpTopic(file, child, topic);
}

HRESULT GaugeAccessible::get_accKeyboardShortcut(VARIANT child, BSTR *shortcut) noexcept {
    return m_standard->get_accKeyboardShortcut(child, shortcut);
}

HRESULT GaugeAccessible::get_accFocus(VARIANT *focused) noexcept {
    if (!focused)
        return E_POINTER;
    VariantInit(focused);
    return IsWindow(m_gauge) ? S_FALSE : CO_E_OBJNOTCONNECTED;
}

HRESULT GaugeAccessible::get_accSelection(VARIANT *selected) noexcept {
    if (!selected)
        return E_POINTER;
    VariantInit(selected);
    return IsWindow(m_gauge) ? S_FALSE : CO_E_OBJNOTCONNECTED;
}

HRESULT GaugeAccessible::get_accDefaultAction(VARIANT child, BSTR *action) noexcept {
    if (!action)
        return E_POINTER;
    *action = nullptr;
    const HRESULT checked = check(child);
    return FAILED(checked) ? checked : S_FALSE;
}

HRESULT GaugeAccessible::accSelect(long, VARIANT child) noexcept {
    const HRESULT checked = check(child);
    return FAILED(checked) ? checked : S_FALSE;
}

HRESULT GaugeAccessible::accLocation(long *left, long *top, long *width, long *height,
                                     VARIANT child) noexcept {
    return m_standard->accLocation(left, top, width, height, child);
}

HRESULT GaugeAccessible::accNavigate(long direction, VARIANT start, VARIANT *end) noexcept {
    return m_standard->accNavigate(direction, start, end);
}

HRESULT GaugeAccessible::accHitTest(long left, long top, VARIANT *child) noexcept {
    return m_standard->accHitTest(left, top, child);
}

HRESULT GaugeAccessible::accDoDefaultAction(VARIANT child) noexcept {
    const HRESULT checked = check(child);
    return FAILED(checked) ? checked : DISP_E_MEMBERNOTFOUND;
}

HRESULT GaugeAccessible::put_accName(VARIANT child, BSTR) noexcept {
    const HRESULT checked = check(child);
    return FAILED(checked) ? checked : E_NOTIMPL;
}

HRESULT GaugeAccessible::put_accValue(VARIANT child, BSTR) noexcept {
    const HRESULT checked = check(child);
    return FAILED(checked) ? checked : E_NOTIMPL;
}

HRESULT GaugeAccessible::GetWindow(HWND *window) noexcept {
    if (!window)
        return E_POINTER;
    *window = m_gauge;
    return IsWindow(m_gauge) ? S_OK : CO_E_OBJNOTCONNECTED;
}

HRESULT GaugeAccessible::ContextSensitiveHelp(BOOL) noexcept {
    return E_NOTIMPL;
}
