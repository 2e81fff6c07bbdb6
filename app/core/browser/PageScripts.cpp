#include "app/core/browser/PageScripts.h"

#include "platform/ports/WebView.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace qx::browser {

std::string adBlockJs(const std::vector<std::string>& list) {
    // dump with ensure_ascii: U+2028/2029 and every non-ASCII code point escaped.
    const std::string listJson = nlohmann::json(list).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
    return R"JS((function(){try{
var L=)JS" + listJson + R"JS(;
var hit=function(v){try{var s=String(v);for(var i=0;i<L.length;i++){var e=L[i];if(!e)continue;if(s.indexOf(e)!==-1){try{console.log('QXADBLK '+s);}catch(_){}return true;}}return false;}catch(_){return false;}};
var test=function(v){try{return hit(v);}catch(_){return false;}};
if(typeof window.fetch==='function'){var of=window.fetch;window.fetch=function(r){var u;try{u=(typeof r==='string')?r:(r&&r.url);}catch(_){}if(test(u))return Promise.reject(new TypeError('blocked'));return of.apply(this,arguments);};}
if(window.XMLHttpRequest&&XMLHttpRequest.prototype){var XP=XMLHttpRequest.prototype;var oo=XP.open;XP.open=function(m,u){try{this.__qxu=u;}catch(_){}return oo.apply(this,arguments);};
var os=XP.send;XP.send=function(){if(test(this.__qxu)){try{this.abort();}catch(_){}return;}return os.apply(this,arguments);};}
if(navigator&&typeof navigator.sendBeacon==='function'){var ob=navigator.sendBeacon;navigator.sendBeacon=function(u){if(test(u))return false;return ob.apply(navigator,arguments);};}
}catch(_){}})();)JS";
}

std::string snifferJs() {
    return std::string(R"JS((function(){try{
var seen=Object.create(null);
var keys=['.m3u8','.mpd','.mp4','.m4s','.ts','manifest','playlist','/hls/'];
var rep=function(u){try{
if(!u||typeof u!=='string')return;
var l=u.toLowerCase();
if(l.indexOf('.js')!==-1||l.indexOf('.json')!==-1||l.indexOf('.css')!==-1)return;
var ok=false;for(var i=0;i<keys.length;i++){if(l.indexOf(keys[i])!==-1){ok=true;break;}}
if(!ok)return;
if(u.indexOf('data:')===0||u.indexOf('blob:')===0)return;
var a=u;try{a=new URL(u,document.location.href).href;}catch(_){}
if(seen[a])return;seen[a]=1;
try{var b=window.)JS") + kJsBridgeObject + R"JS(;if(b&&typeof b.callHandler==='function')b.callHandler('qxvideo',a);}catch(_){}
try{console.log('QXVID '+a);}catch(_){}
}catch(_){}};
if(typeof window.fetch==='function'){var of=window.fetch;window.fetch=function(r){try{rep(typeof r==='string'?r:(r&&r.url));}catch(_){}return of.apply(this,arguments);};}
if(window.XMLHttpRequest&&XMLHttpRequest.prototype){var XP=XMLHttpRequest.prototype;var oo=XP.open;XP.open=function(m,u){try{rep(u);}catch(_){}return oo.apply(this,arguments);};}
var scan=function(){try{var els=document.querySelectorAll('video,source');for(var i=0;i<els.length;i++){var e=els[i];try{if(e.src)rep(e.src);}catch(_){}try{if(e.currentSrc)rep(e.currentSrc);}catch(_){}}}catch(_){}};
scan();setInterval(scan,1500);
try{if(typeof PerformanceObserver==='function'){new PerformanceObserver(function(list){try{var es=list.getEntries();for(var i=0;i<es.length;i++)rep(es[i].name);}catch(_){}}).observe({entryTypes:['resource']});}}catch(_){}
}catch(_){}})();)JS";
}

std::string storageClearJs() {
    return R"JS((function(){
try{localStorage.clear();}catch(_){}
try{sessionStorage.clear();}catch(_){}
try{if(window.indexedDB&&typeof indexedDB.databases==='function'){indexedDB.databases().then(function(d){for(var i=0;i<d.length;i++){try{if(d[i]&&d[i].name)indexedDB.deleteDatabase(d[i].name);}catch(_){}}}).catch(function(){});}}catch(_){}
try{if(window.caches&&typeof caches.keys==='function'){caches.keys().then(function(k){for(var i=0;i<k.length;i++){try{caches.delete(k[i]);}catch(_){}}}).catch(function(){});}}catch(_){}
try{if(navigator.serviceWorker&&typeof navigator.serviceWorker.getRegistrations==='function'){navigator.serviceWorker.getRegistrations().then(function(r){for(var i=0;i<r.length;i++){try{r[i].unregister();}catch(_){}}}).catch(function(){});}}catch(_){}
})();)JS";
}

std::string faviconJs() {
    return R"JS((function(){try{var s=["link[rel~='icon']","link[rel='shortcut icon']","link[rel='apple-touch-icon']"];for(var i=0;i<s.length;i++){var e=document.querySelector(s[i]);if(e&&e.href)return String(e.href);}return '';}catch(_){return '';}})())JS";
}

std::string selectionClearJs() {
    return R"JS((function(){try{var s=window.getSelection&&window.getSelection();if(s)s.removeAllRanges();}catch(_){}})();)JS";
}

namespace {

// Reads r's body into the array parts, or gives null as soon as it is longer
// than cap bytes (announced or counted): a page cannot hand us more than the
// fetcher would take from the network for that request.
const char* const kBoundedRead = R"JS(if(!(cap>0))return null;
async function readCapped(r){var n=Number(r.headers.get('content-length')||0);if(n>cap)return null;
var rd=r.body.getReader();var parts=[];var got=0;
for(;;){var c=await rd.read();if(c.done)break;got+=c.value.length;
if(got>cap){try{rd.cancel();}catch(_){}return null;}parts.push(c.value);}
return parts;}
)JS";

}  // namespace

std::string wvB64Body() {
    return std::string(kBoundedRead) + R"JS(var modes=['omit','include'];
for(var m=0;m<modes.length;m++){try{var r=await fetch(u,{credentials:modes[m]});if(!r.ok)continue;
var parts=await readCapped(r);if(parts===null)return null;var s='';
for(var p=0;p<parts.length;p++){var b=parts[p];
for(var i=0;i<b.length;i+=32768){s+=String.fromCharCode.apply(null,b.subarray(i,i+32768));}}
return btoa(s);}catch(_){}}
return null;)JS";
}

std::string wvTextBody() {
    return std::string(kBoundedRead) + R"JS(var modes=['omit','include'];
for(var m=0;m<modes.length;m++){try{var r=await fetch(u,{credentials:modes[m]});if(!r.ok)continue;
var parts=await readCapped(r);if(parts===null)return null;var d=new TextDecoder();var t='';
for(var p=0;p<parts.length;p++)t+=d.decode(parts[p],{stream:true});
return t+d.decode();}catch(_){}}
return null;)JS";
}

std::string pageFetchArgs(const std::string& url, std::int64_t cap, std::int64_t ceiling) {
    return nlohmann::json{{"u", url}, {"cap", std::clamp<std::int64_t>(cap, 0, ceiling)}}.dump();
}

std::vector<std::string> devToolsBlockPatterns(const std::vector<std::string>& list) {
    std::vector<std::string> out;
    for (const auto& e : list)
        if (!e.empty()) out.push_back("*" + e + "*");
    return out;
}

}  // namespace qx::browser
