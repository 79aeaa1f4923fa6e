/*
 * The settings page: one fixed document. Byte 0x01 marks where the theme
 * head goes, byte 0x02 where the theme handoff script goes; nothing else in
 * it is special. The page fills itself by calling the JSON API on its own
 * URL, and inserts every text that comes from that API as text.
 */
#include "github/settings/settings_impl.h"

// The page is one string made of raw literals joined around the two marker bytes, so no escaping
// is needed inside it. Its script reads pwd from its own query string and sends it again with
// every API call. It reads status, test and tools with GET, and sends save and clear as POST with
// a JSON Content-Type, which settings_change_allowed requires. Server text is inserted with
// textContent; only the tool list goes through innerHTML, and each value in it is passed through
// esc first.
const char SETTINGS_PAGE[] =
R"PAGE(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width,initial-scale=1">
<title>github</title>
)PAGE" "\x01" R"PAGE(
<style>
*{box-sizing:border-box}
html,body{margin:0}
body{background:var(--bg);color:var(--text);font-size:14px;line-height:1.5;-webkit-font-smoothing:antialiased;-moz-osx-font-smoothing:grayscale}
.wrap{max-width:980px;margin:0 auto;padding:16px}
.head{display:flex;align-items:center;gap:12px;margin-bottom:14px;flex-wrap:wrap}
h1{font-size:20px;font-weight:650;margin:0;letter-spacing:-0.01em}
.sub{color:var(--text-2);font-size:12.5px;margin:2px 0 0}
.spacer{flex:1}
.card{background:var(--bg-card);border:1px solid var(--line);border-radius:14px;padding:16px;margin:0 0 14px;box-shadow:var(--shadow)}
.card h2{font-size:13px;font-weight:650;color:var(--text-2);text-transform:uppercase;letter-spacing:0.06em;margin:0 0 12px}
.row{display:flex;flex-wrap:wrap;gap:10px;align-items:flex-end}
.f{display:flex;flex-direction:column;gap:4px;min-width:140px;flex:1 1 220px}
label{font-size:11.5px;color:var(--text-2);text-transform:uppercase;letter-spacing:0.05em}
input{background:var(--input-bg);border:1px solid var(--line);color:var(--text);border-radius:9px;padding:7px 10px;font-size:13.5px;outline:none;width:100%}
input:focus{border-color:var(--blue)}
button{background:var(--blue);color:#fff;border:0;border-radius:980px;padding:7px 16px;font-size:13px;font-weight:600;white-space:nowrap;cursor:pointer}
button:active{transform:scale(0.98)}
button:disabled{opacity:0.55}
button.ghost{background:transparent;color:var(--blue);border:1px solid var(--line-2)}
button.danger{background:transparent;color:var(--red);border:1px solid var(--line-2)}
.pill{display:inline;font-size:11px;font-weight:700;text-transform:uppercase;letter-spacing:0.04em;border-radius:980px;padding:2px 9px;border:1px solid var(--line-2);color:var(--text-2)}
.pill.ok{color:var(--green);border-color:var(--green)}
.pill.miss{color:var(--orange);border-color:var(--orange)}
.pill.mcp{color:var(--blue);border-color:var(--blue)}
.kv{display:grid;grid-template-columns:130px 1fr;gap:6px 12px;font-size:13px}
.kv b{color:var(--text-2);font-weight:600}
.kv code,.hint code{font-family:var(--mono);font-size:12px;background:var(--code-bg);padding:1px 5px;border-radius:5px;overflow-wrap:anywhere}
.hint{color:var(--text-2);font-size:12.5px;margin-top:8px}
.err,.okline{font-size:13px;margin-top:10px;white-space:pre-wrap;overflow-wrap:anywhere}
.err{color:var(--red)}
.okline{color:var(--green)}
.err:empty,.okline:empty{margin-top:0}
.meta{color:var(--text-2);font-size:12px}
label.sw{display:flex;align-items:center;gap:8px;font-size:13.5px;color:var(--text);text-transform:none;letter-spacing:0;cursor:pointer}
label.sw input{width:auto;margin:0;accent-color:var(--blue)}
.tools{display:flex;flex-direction:column;gap:8px}
.tool{border:1px solid var(--line);border-radius:10px;padding:9px 12px;background:var(--surface-2)}
.tool code{font-family:var(--mono);font-size:12.5px;color:var(--blue);background:none}
.tool p{font-size:12.5px;color:var(--text-2);margin:3px 0 0}
.spin{display:inline-block;width:12px;height:12px;border:2px solid var(--line-2);border-top-color:var(--blue);border-radius:50%;animation:spin .7s linear infinite;margin-right:6px;vertical-align:-2px}
@keyframes spin{to{transform:rotate(360deg)}}
@media (max-width:699.98px){.kv{grid-template-columns:1fr}.wrap{padding:12px}}
</style>
</head>
<body>
<div class="wrap">
<div class="head">
<div>
<h1>GitHub</h1>
<div class="sub">Five agent tools over MCP &middot; <span class="pill mcp">mcp</span> <span class="pill" id="statePill">checking&hellip;</span></div>
</div>
</div>

<div class="card">
<h2>Credential</h2>
<div class="row">
<div class="f" style="flex:2 1 300px">
<label for="token">Personal access token (classic or fine-grained)</label>
<input id="token" type="password" placeholder="unset" autocomplete="off" spellcheck="false">
<div class="hint" id="tokenHint">checking&hellip;</div>
</div>
<div class="f">
<label for="apiBase">API base URL</label>
<input id="apiBase" type="text" autocomplete="off" spellcheck="false" placeholder="https://api.github.com">
<div class="hint">Leave empty for <code>https://api.github.com</code>, or set your GitHub Enterprise base.</div>
</div>
</div>
<div class="row" style="margin-top:14px">
<label class="sw" for="readOnly"><input id="readOnly" type="checkbox">Read-only: the assistant can read but cannot create issues</label>
</div>
<div class="hint" id="readOnlyEnv"></div>
<div class="row" style="margin-top:14px">
<button type="button" id="save">Save</button>
<button type="button" id="test" class="ghost">Test connection</button>
<button type="button" id="clear" class="danger">Disconnect</button>
<span class="spacer"></span>
<span id="saveMeta" class="meta"></span>
</div>
<div id="err" class="err"></div>
<div id="okline" class="okline"></div>
<div class="hint">
The token is written to <code>config.json</code> at mode <code>0600</code>
in the connector directory and is never sent back to this page &mdash; only whether one is
set, and which account it belongs to. <b>Disconnect</b> deletes the stored token and keeps
the API base. The environment variables <code>GITHUB_TOKEN</code>,
<code>GITHUB_API_BASE</code> and <code>GITHUB_READ_ONLY</code> override the stored values.
</div>
</div>

<div class="card">
<h2>Status</h2>
<div class="kv">
<b>API base</b><code id="sBase">&hellip;</code>
<b>Token</b><span id="sToken">&hellip;</span>
<b>Account</b><span id="sUser">&mdash;</span>
<b>Read-only</b><span id="sReadOnly">&hellip;</span>
<b>State dir</b><code id="sDir">&hellip;</code>
</div>
</div>

<div class="card">
<h2>Agent tools (MCP stdio)</h2>
<div id="tools" class="tools"><span class="meta">loading&hellip;</span></div>
<div class="hint">
The single <code>vt-connector-mcp</code> router serves these over
<code>plugin_github --mcp</code>, so nothing needs a restart after a change here.
</div>
</div>
</div>

<script>
(function () {
  function $(id) { return document.getElementById(id); }
  function esc(s) {
    if (s === null || s === undefined) return '';
    return String(s).replace(/[&<>"']/g, function (c) {
      return { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' }[c];
    });
  }
  // The node password that opened the page travels with every API call.
  function pwd() {
    var m = /[?&]pwd=([^&]*)/.exec(location.search);
    if (!m) return '';
    var v = m[1].replace(/\+/g, ' ');
    try { v = decodeURIComponent(v); } catch (e) {}
    return 'pwd=' + encodeURIComponent(v) + '&';
  }
  function url(action) { return '?action=' + action + '&' + pwd() + 'format=json'; }
  function api(action) {
    return fetch(url(action), { credentials: 'same-origin' }).then(function (r) { return r.json(); });
  }
  function post(action, payload) {
    return fetch(url(action), {
      method: 'POST', credentials: 'same-origin',
      headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(payload)
    }).then(function (r) { return r.json(); });
  }
  function why(e) { return e && e.message ? e.message : String(e); }
  function say(id, text) { $(id).textContent = text; }
  function busy(text) {
    var m = $('saveMeta'), s = document.createElement('span');
    s.className = 'spin';
    m.textContent = '';
    m.appendChild(s);
    m.appendChild(document.createTextNode(text));
  }
  function pill(cls, text) {
    var s = document.createElement('span');
    s.className = 'pill ' + cls;
    s.textContent = text;
    return s;
  }

  // A switch the user has flipped keeps its place until it is saved.
  var readOnlyChanged = false;
  function fillStatus(d) {
    if (!d || d.ok !== true) return;
    if (!readOnlyChanged) $('readOnly').checked = d.read_only_stored === true;
    var r = $('sReadOnly');
    r.textContent = '';
    r.appendChild(d.read_only ? pill('ok', 'on') : pill('miss', 'off'));
    say('readOnlyEnv', d.read_only_env
      ? 'GITHUB_READ_ONLY in the environment overrides this switch: read-only is ' +
        (d.read_only ? 'on' : 'off') + '.'
      : '');
    say('sBase', d.api_base || '');
    var t = $('sToken');
    t.textContent = '';
    t.appendChild(d.has_token ? pill('ok', 'saved') : pill('miss', 'none'));
    say('sUser', d.user != null ? d.user : (d.has_token ? '— (click Test connection)' : '—'));
    say('sDir', d.connector_dir || '');
    var p = $('statePill');
    p.textContent = d.has_token ? 'ready' : 'no token';
    p.className = d.has_token ? 'pill ok' : 'pill miss';
    say('tokenHint', d.has_token ? 'A token is saved on this node. Leave blank to keep it.'
                                 : 'No token saved. Public reads work without one; create_issue needs one.');
  }
  function refresh() {
    return api('status').then(fillStatus).catch(function (e) { say('err', 'status: ' + why(e)); });
  }

  function save() {
    var token = $('token').value.trim(), base = $('apiBase').value.trim();
    var payload = { read_only: $('readOnly').checked };
    if (token) payload.token = token;
    if (base) payload.api_base = base;
    if (!token && !base && !readOnlyChanged) { say('err', 'Nothing to save — type a token or an API base.'); return; }
    say('err', ''); say('okline', ''); busy('saving…');
    post('save', payload).then(function (d) {
      say('saveMeta', '');
      if (!d || d.ok !== true) { say('err', (d && d.error) || 'save failed'); return; }
      $('token').value = '';
      readOnlyChanged = false;
      say('okline', 'Saved.');
      fillStatus(d);
    }).catch(function (e) { say('saveMeta', ''); say('err', why(e)); });
  }
  function test() {
    say('err', ''); say('okline', ''); busy('testing…');
    api('test').then(function (d) {
      say('saveMeta', '');
      if (!d || d.ok !== true) {
        var m = (d && d.error) || 'test failed';
        // The status belongs to GitHub's line; a hint line stays below it.
        if (d && d.status) m = m.replace(/(\n|$)/, ' (HTTP ' + d.status + ')$1');
        say('err', m);
        return;
      }
      say('okline', 'Connected as ' + (d.user || '?') + (d.user_type ? ' (' + d.user_type + ')' : '') +
                    ' — GitHub answered ' + d.status + '.');
      refresh();
    }).catch(function (e) { say('saveMeta', ''); say('err', why(e)); });
  }
  function disconnect() {
    if (!confirm('Delete the stored token on this node? The API base is kept.')) return;
    busy('clearing…');
    post('clear', {}).then(function (d) {
      say('saveMeta', '');
      $('token').value = '';
      if (!d || d.ok !== true) { say('err', (d && d.error) || 'clear failed'); return; }
      say('okline', 'Token deleted.');
      fillStatus(d);
    }).catch(function (e) { say('saveMeta', ''); say('err', why(e)); });
  }
  function loadTools() {
    var box = $('tools');
    function note(text) {
      box.textContent = '';
      var s = document.createElement('span');
      s.className = 'meta';
      s.textContent = text;
      box.appendChild(s);
    }
    api('tools').then(function (d) {
      if (!d || d.ok !== true || !Array.isArray(d.tools)) { note('tools unavailable'); return; }
      var html = '';
      d.tools.forEach(function (t) {
        t = t || {};
        var req = t.inputSchema && Array.isArray(t.inputSchema.required) ? t.inputSchema.required : [];
        html += '<div class="tool"><code>' + esc(t.name) + '</code>' +
                (req.length ? ' <span class="meta">(' + esc(req.join(', ')) + ')</span>' : '') +
                '<p>' + esc(t.description) + '</p></div>';
      });
      if (!html) { note('no tools'); return; }
      box.innerHTML = html;
    }).catch(function () { note('tools unavailable'); });
  }

  $('readOnly').addEventListener('change', function () { readOnlyChanged = true; });
  $('save').addEventListener('click', save);
  $('test').addEventListener('click', test);
  $('clear').addEventListener('click', disconnect);
  refresh();
  loadTools();
})();
</script>
)PAGE" "\x02" R"PAGE(</body>
</html>
)PAGE";

// sizeof counts the NUL that the literal adds at its end, so subtracting 1 gives exactly the bytes
// html_ui writes. The marker bytes are counted too, because sizeof does not stop at any byte
// value.
const unsigned long SETTINGS_PAGE_LEN = sizeof SETTINGS_PAGE - 1;
