// Every .js file of the page's folder is an ES module.
const web = new URL("../../src/qrn-bubbles/web/", import.meta.url).href;

export function asModule(resolved) {
  return resolved.url.startsWith(web) && resolved.url.endsWith(".js") ? { ...resolved, format: "module" } : resolved;
}

// The asynchronous hook, for a node without synchronous ones.
export async function resolve(specifier, context, nextResolve) {
  return asModule(await nextResolve(specifier, context));
}
