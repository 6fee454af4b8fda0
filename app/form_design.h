#pragma once

#include <string_view>

// The main window as designed, the same in every shell: its sizes in pixels at 96 dpi (a shell
// on a denser screen scales them), its texts in UTF-8 and its font. The gauge is docked along
// the client area's bottom edge over its full width: 0, 45, 580, 21 at the design's size.
struct FormDesign {
    static constexpr int clientWidth = 580;
    static constexpr int clientHeight = 66;

    static constexpr int button1Left = 8;
    static constexpr int button1Top = 8;
    static constexpr int button1Width = 75;
    static constexpr int button1Height = 25;

    static constexpr int gaugeHeight = 21;

    static constexpr std::string_view title = "Quarvel Tables";
    static constexpr std::string_view button1Caption = "Consertar";
    // What assistive technology names the gauge.
    static constexpr std::string_view gaugeName = "Progresso";
    // Why the session's end and sleep wait while a pass runs, where the desktop shows it.
    static constexpr std::string_view passReason = "Otimizando tabelas…";

    // Tahoma 8 pt at 96 dpi.
    static constexpr std::string_view fontFamily = "Tahoma";
    static constexpr int fontPixels = 11;
};
