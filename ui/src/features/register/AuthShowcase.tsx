import { AnimatePresence, motion } from "motion/react";
import { useEffect, useState } from "react";
import { FEATURED_GAMES, SHOWCASE_INTERVAL_MS, type FeaturedGame } from "./featuredGames.ts";

export const AUTH_ACCENT_VARIABLE = "--auth-accent";

// The registration page's left half: one featured game at a time, each setting the page's
// accent colour.
export function AuthShowcase({ games = FEATURED_GAMES }: { games?: FeaturedGame[] }) {
  const [index, setIndex] = useState(0);
  const game = games[index % games.length];

  useEffect(() => {
    const timer = setInterval(() => setIndex((i) => (i + 1) % games.length), SHOWCASE_INTERVAL_MS);
    return () => clearInterval(timer);
  }, [games.length]);

  useEffect(() => {
    document.documentElement.style.setProperty(AUTH_ACCENT_VARIABLE, game.color);
  }, [game.color]);

  useEffect(
    () => () => {
      document.documentElement.style.removeProperty(AUTH_ACCENT_VARIABLE);
    },
    [],
  );

  return (
    <div className="relative h-full w-full overflow-hidden bg-black" data-testid="auth-showcase">
      <AnimatePresence>
        <motion.img
          key={game.id}
          src={game.image}
          alt=""
          className="absolute inset-0 h-full w-full object-cover"
          initial={{ opacity: 0, scale: 1.1 }}
          animate={{ opacity: 1, scale: 1 }}
          exit={{ opacity: 0 }}
          transition={{ duration: 1.5 }}
          draggable={false}
        />
      </AnimatePresence>
      <div className="absolute inset-0 bg-gradient-to-t from-black via-black/40 to-transparent" />
      <div className="absolute inset-x-0 bottom-0 p-12">
        <p className="text-xs font-black tracking-[0.3em]" style={{ color: game.color }}>
          ÖNERİLEN İÇERİK
        </p>
        <h2 className="mt-3 text-5xl font-black tracking-tight text-white">{game.title}</h2>
        <p className="mt-4 max-w-md text-lg text-white/70 italic">
          "Dublajlı ve yerelleştirilmiş içerikleri keşfet."
        </p>
        <p className="mt-2 text-sm font-semibold text-white/50">{game.character}</p>
      </div>
      <div className="absolute inset-x-0 bottom-0 h-1 bg-white/10">
        <motion.div
          key={game.id}
          className="h-full"
          style={{ backgroundColor: game.color }}
          initial={{ width: "0%" }}
          animate={{ width: "100%" }}
          transition={{ duration: SHOWCASE_INTERVAL_MS / 1000, ease: "linear" }}
        />
      </div>
    </div>
  );
}
