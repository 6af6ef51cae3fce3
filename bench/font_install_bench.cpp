// Font installation at start-up on a headless context: the kit's fonts
// registered and an atlas baked for the glyphs of an interface's texts, until
// the atlas is usable; with English texts and with Chinese ones (which pull in
// the CJK fallback). Counters give the atlas texture's size and glyph count.
// The CJK font search (reading the system collection once) is measured apart.

#include <benchmark/benchmark.h>

#include <string>

#include "arvel_kit/cjk_font.hpp"
#include "arvel_kit/fonts.hpp"
#include "gui_core/context.hpp"

namespace {

// Texts of the sort the interface shows: menus, toolbar, dialogs, kit pieces.
constexpr const char* kEnglish =
    "File Edit View Playback Help Open Song… Open Project… Save Project Save As… Export PDF… Export MIDI… "
    "Undo Redo Cut Copy Paste Duplicate Delete Select All Quantize 1/4 1/8 1/8T 1/16 1/16T 1/32 "
    "Play Pause Stop Loop Metronome Practice speed 50% 75% 100% Follow playback Zoom in Zoom out Reset zoom "
    "Kick Snare Closed hi-hat Open hi-hat Pedal hi-hat Ride Crash Low tom Mid tom High tom "
    "Ghost note Accent Rim-shot Side stick Bell Choke Velocity Confidence Transcribe Re-transcribe "
    "Settings Appearance System Light Dark Accent Blue Teal Orange Graphite Language Paper style "
    "Unsaved changes — Save before closing? Don't Save Cancel About Tamborix Version 0.1.13 “Vurivo Zadov” "
    "Drag a song, a drum stem, a MIDI file or a project here. Separating drums… Detecting onsets… 120 BPM 4/4 "
    "Keyboard shortcuts Ctrl+Shift+Z Space Esc ← → ↑ ↓ • · × ÷ ± ° © ® ™ € £ ¥ Äöü ßéèêàçñ ÅØÆ";

constexpr const char* kChinese =
    "文件 编辑 视图 播放 帮助 打开歌曲… 打开项目… 保存项目 另存为… 导出 PDF… 导出 MIDI… "
    "撤销 重做 剪切 复制 粘贴 重复 删除 全选 量化 播放 暂停 停止 循环 节拍器 练习速度 跟随播放 放大 缩小 重置缩放 "
    "底鼓 军鼓 闭合踩镲 开放踩镲 踩镲踏板 叮叮镲 吊镲 低音嗵鼓 中音嗵鼓 高音嗵鼓 鬼音 重音 边击 侧击 镲铃 闷音 "
    "力度 置信度 转录 重新转录 设置 外观 跟随系统 浅色 深色 强调色 蓝色 青色 橙色 石墨 语言 谱纸样式 "
    "未保存的更改 关闭前是否保存？ 不保存 取消 关于 版本 将歌曲、鼓轨、MIDI 文件或项目拖到这里。 "
    "正在分离鼓声… 正在检测起音… 正在估计速度… 正在识别鼓件… 正在量化… 每分钟拍数 拍号 小节 "
    "键盘快捷键 播放与走带 鼓谱与律动编辑 最近的文件 新建空白项目 打开演示律动 检查更新 下载更新 "
    "更新已就绪，重新启动以完成安装。 无法读取文件：格式不受支持。 模型未找到，仅依据起音转录。 "
    "混音器 伴奏 鼓轨 合成鼓 主输出 静音 独奏 音量 声像 试听 选中的击打 检查器 分析面板 灵敏度 "
    "复制信息 已复制 网站 许可与声明 打开文件夹 显示在文件管理器中 发生错误 请稍候 完成 确定 继续";

void install(benchmark::State& state, const char* text, std::uint8_t language) {
  gui_core::FontAtlasStats stats;
  for (auto _ : state) {
    gui_core::Context ctx;
    ctx.prepare_text(text);
    if (!arvel_kit::fonts::install(ctx, language) || !arvel_kit::fonts::register_music_font(ctx) ||
        !ctx.wait_for_fonts()) {
      state.SkipWithError("fonts not installed");
      return;
    }
    stats = ctx.font_atlas_stats();
    benchmark::DoNotOptimize(stats);
  }
  state.counters["atlas_texture_kib"] = static_cast<double>(stats.texture_bytes) / 1024.0;
  // ImGui keeps the 8-bit coverage beside the RGBA copy it uploads.
  state.counters["atlas_cpu_kib"] = static_cast<double>(stats.texture_bytes) * 1.25 / 1024.0;
  state.counters["atlas_w"] = static_cast<double>(stats.width);
  state.counters["atlas_h"] = static_cast<double>(stats.height);
  state.counters["glyphs"] = static_cast<double>(stats.glyphs);
  state.counters["faces"] = static_cast<double>(stats.faces);
}

// The installer registers the CJK fallback in every language; its search runs
// once per process and is measured on its own below.
void BM_FontInstallEnglish(benchmark::State& state) {
  (void)arvel_kit::cjk_font::bytes();
  install(state, kEnglish, 0);
}
void BM_FontInstallChinese(benchmark::State& state) {
  if (arvel_kit::cjk_font::bytes().empty()) {
    state.SkipWithError("no Noto Sans CJK font on this machine");
    return;
  }
  install(state, kChinese, 1);
}
BENCHMARK(BM_FontInstallEnglish)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FontInstallChinese)->Unit(benchmark::kMillisecond);

void BM_CjkFontSearch(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto found = arvel_kit::cjk_font::locate(arvel_kit::cjk_font::default_search());
    bytes = found ? found->data.size() : 0;
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["font_mib"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
}
BENCHMARK(BM_CjkFontSearch)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
