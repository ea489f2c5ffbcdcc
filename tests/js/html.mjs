// A small reader for the kit's own markup (every element closed, no void elements), enough to
// ask structural questions of it: which elements, in which order, holding what text.
const ENT = { '&amp;': '&', '&lt;': '<', '&gt;': '>', '&quot;': '"', '&#39;': "'" };
const decode = (s) => s.replace(/&(amp|lt|gt|quot|#39);/g, (m) => ENT[m]);

export function parse(html) {
  const root = { tag: '#root', attrs: {}, children: [] };
  const stack = [root];
  const re = /<(\/?)([a-zA-Z][\w-]*)((?:\s+[\w-]+="[^"]*")*)\s*(\/?)>|([^<]+)/g;
  let m;
  let at = 0;
  while ((m = re.exec(html))) {
    if (m.index !== at) throw new Error(`unreadable markup at ${at}: ${html.slice(at, at + 40)}`);
    at = re.lastIndex;
    const top = stack[stack.length - 1];
    if (m[5] !== undefined) { top.children.push({ text: decode(m[5]) }); continue; }
    if (m[1]) {
      if (top.tag !== m[2]) throw new Error(`</${m[2]}> closes <${top.tag}>`);
      stack.pop();
      continue;
    }
    const attrs = Object.fromEntries([...m[3].matchAll(/([\w-]+)="([^"]*)"/g)].map((a) => [a[1], decode(a[2])]));
    const el = { tag: m[2], attrs, children: [] };
    top.children.push(el);
    if (!m[4]) stack.push(el);
  }
  if (at !== html.length) throw new Error(`unreadable markup at ${at}`);
  if (stack.length !== 1) throw new Error(`<${stack[stack.length - 1].tag}> left open`);
  return root;
}

export const elements = (n) => n.children.filter((c) => c.tag);
export const hasClass = (n, c) => (n.attrs?.class || '').split(' ').includes(c);
export function all(n, pred, out = []) {
  for (const c of n.children || []) {
    if (c.tag && pred(c)) out.push(c);
    if (c.tag) all(c, pred, out);
  }
  return out;
}
export const byTag = (n, tag) => all(n, (c) => c.tag === tag);
export const byClass = (n, cls) => all(n, (c) => hasClass(c, cls));
export const text = (n) => (n.text !== undefined ? n.text : (n.children || []).map(text).join(''));
