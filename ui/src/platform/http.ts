// The page's HTTP fetch. Inside the program the native fetch (cookie jar, fetch scope) plugs
// in here; until then, and in a plain browser, it is the browser's own.
export const fetch: typeof window.fetch = (input, init) => window.fetch(input, init);
