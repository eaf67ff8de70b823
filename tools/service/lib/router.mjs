// A small method + path router. Patterns are literal segments, ":name" for one
// segment (handed over percent-decoded) and a final "*" for the rest of the path.

function compile(pattern) {
  const segments = pattern.split("/").slice(1);
  return segments.map((segment, index) => {
    if (segment === "*") {
      if (index !== segments.length - 1) throw new Error(`"*" must end the pattern: ${pattern}`);
      return { rest: true };
    }
    if (segment.startsWith(":")) return { param: segment.slice(1) };
    return { literal: segment };
  });
}

function matchSegments(compiled, parts) {
  const params = {};
  for (let i = 0; i < compiled.length; i++) {
    const piece = compiled[i];
    if (piece.rest) {
      params["*"] = parts.slice(i).join("/");
      return params;
    }
    if (i >= parts.length) return null;
    if (piece.literal !== undefined) {
      if (piece.literal !== parts[i]) return null;
    } else {
      let value;
      try {
        value = decodeURIComponent(parts[i]);
      } catch {
        return null;
      }
      if (value === "") return null;
      params[piece.param] = value;
    }
  }
  return compiled.length === parts.length ? params : null;
}

export function createRouter() {
  const routes = [];

  function add(method, pattern, handler) {
    routes.push({ method: method.toUpperCase(), pattern, compiled: compile(pattern), handler });
  }

  return {
    add,
    get: (pattern, handler) => add("GET", pattern, handler),
    post: (pattern, handler) => add("POST", pattern, handler),
    put: (pattern, handler) => add("PUT", pattern, handler),
    patch: (pattern, handler) => add("PATCH", pattern, handler),
    delete: (pattern, handler) => add("DELETE", pattern, handler),

    // { handler, params } on a match; { allowed } when only the method differs; null otherwise.
    match(method, pathname) {
      const parts = pathname.split("/").slice(1);
      const allowed = new Set();
      for (const route of routes) {
        const params = matchSegments(route.compiled, parts);
        if (!params) continue;
        const routeMethod = route.method;
        if (routeMethod === method || (method === "HEAD" && routeMethod === "GET")) {
          return { handler: route.handler, params, pattern: route.pattern };
        }
        allowed.add(routeMethod);
      }
      return allowed.size ? { allowed: [...allowed] } : null;
    },

    list: () => routes.map(({ method, pattern }) => ({ method, pattern })),
  };
}
