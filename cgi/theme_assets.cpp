/*
 * The shared look of connector pages: a style sheet on CSS custom properties
 * (dark by default, light on request or by system preference), the pre-paint
 * script that fixes the theme before anything is drawn, and the handoff
 * script that keeps the theme in step with the embedding page.
 */
#include "cgi/cgi.h"

#define VT_LIGHT_VALUES                                                                        \
  "--bg:#f5f5f7;--bg-2:#ffffff;--bg-card:#ffffff;--surface:rgba(0,0,0,.03);"                 \
  "--surface-2:rgba(0,0,0,.06);--line:rgba(0,0,0,.10);--line-2:rgba(0,0,0,.18);"             \
  "--text:#1d1d1f;--text-2:#6e6e73;--blue:#0071e3;--green:#248a3d;--orange:#c93400;"          \
  "--red:#d70015;--input-bg:rgba(0,0,0,.04);--modal-bg:#ffffff;--code-bg:rgba(0,0,0,.05)"

/* An explicit data-theme always wins; without one the system preference
 * decides. --accent and --err are declared once and follow --blue and --red. */
const char VT_THEME_CSS[] =
    ":root{--bg:#000000;--bg-2:#08080a;--bg-card:#1c1c1e;--surface:rgba(255,255,255,.03);"
    "--surface-2:rgba(255,255,255,.06);--line:rgba(255,255,255,.08);"
    "--line-2:rgba(255,255,255,.16);--text:#f5f5f7;--text-2:#86868b;--blue:#0a84ff;"
    "--green:#30d158;--orange:#ff9f0a;--red:#ff453a;--gray:#8e8e93;--accent:var(--blue);"
    "--err:var(--red);--input-bg:rgba(255,255,255,.04);--modal-bg:#1c1c1e;"
    "--code-bg:rgba(255,255,255,.06);"
    "--mono:'SF Mono',ui-monospace,Menlo,Consolas,'DejaVu Sans Mono',monospace;"
    "--shadow:0 1px 2px rgba(0,0,0,.35)}\n"
    ":root[data-theme=\"light\"]{" VT_LIGHT_VALUES "}\n"
    "@media (prefers-color-scheme:light){:root:not([data-theme=\"dark\"]){" VT_LIGHT_VALUES "}}\n"
    "*{box-sizing:border-box}\n"
    "body{margin:0;background:var(--bg);color:var(--text);font:14px/1.5 -apple-system,"
    "BlinkMacSystemFont,'Segoe UI',Roboto,Helvetica,Arial,sans-serif}\n"
    "h1{font-size:20px;margin:16px 16px 4px}\n"
    ".sub{color:var(--text-2);margin:0 16px 12px;font-size:13px}\n"
    ".card{background:var(--bg-card);border:1px solid var(--line);border-radius:12px;"
    "margin:10px 16px;padding:12px 14px}\n"
    "input,select,textarea{background:var(--input-bg);color:var(--text);"
    "border:1px solid var(--line);border-radius:8px;padding:7px 9px;font:inherit}\n"
    "button{background:var(--blue);color:#fff;border:0;border-radius:8px;padding:7px 12px;"
    "font:inherit;cursor:pointer}\n"
    "button.ghost{background:transparent;color:var(--blue);border:1px solid var(--line-2)}\n"
    "code,pre{font-family:var(--mono);background:var(--code-bg);border-radius:6px}\n"
    "pre{padding:8px 10px;overflow:auto}\n"
    ".pill{display:inline-block;border:1px solid var(--line-2);border-radius:999px;"
    "padding:1px 9px;font-size:12px;color:var(--text-2)}\n"
    ".ok{color:var(--green)}.err{color:var(--red)}.warn{color:var(--orange)}\n"
    ".embed-hide,:root.embedded .embed-hide{display:none!important}\n";

/* Runs while the head is parsed. The embed pattern is deliberately
 * lower-case only. */
const char VT_THEME_PREPAINT_JS[] =
    "<script>(function(){var d=document.documentElement;"
    "try{var t=new URLSearchParams(location.search).get('theme');"
    "if(t!=='light'&&t!=='dark')t=localStorage.getItem('bot_theme');"
    "if(t==='light'||t==='dark')d.setAttribute('data-theme',t)}catch(e){}"
    "try{if(/[?&]embed=(1|true)(&|$)/.test(location.search))d.classList.add('embedded')}"
    "catch(e){}})();</script>\n";

/* The sender of a theme message is not examined: a theme value can do no
 * harm, and the embedding origin is not known to the page. */
const char VT_THEME_HANDOFF_JS[] =
    "<script>(function(){var d=document.documentElement;"
    "function ok(t){return t==='light'||t==='dark'}"
    "function now(){try{var a=d.getAttribute('data-theme');if(ok(a))return a}catch(e){}"
    "try{var s=localStorage.getItem('bot_theme');if(ok(s))return s}catch(e){}"
    "try{return matchMedia('(prefers-color-scheme: light)').matches?'light':'dark'}catch(e){}"
    "return 'dark'}"
    "function set(t){if(ok(t))d.setAttribute('data-theme',t)}"
    "window.vtThemeNow=now;"
    "window.addEventListener('message',function(e){var m=e.data;"
    "if(m&&m.type==='vt-theme')set(m.theme)});"
    "try{window.parent.postMessage({type:'vt-theme-request',plugin:location.pathname},'*')}"
    "catch(e){}})();</script>\n";
