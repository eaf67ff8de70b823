import { cdnUrl } from "../../api/media.ts";

export interface FeaturedGame {
  id: string;
  title: string;
  character: string;
  image: string;
  color: string;
}

// The registration page's showcase, in the order it cycles through.
export const FEATURED_GAMES: FeaturedGame[] = [
  {
    id: "golgelerin-sarkisi",
    title: "Gölgelerin Şarkısı",
    character: "Selin Karahan",
    image: cdnUrl("covers/golgelerin-sarkisi.svg"),
    color: "#ef4444",
  },
  {
    id: "col-kervani",
    title: "Çöl Kervanı",
    character: "Kervanbaşı Yusuf",
    image: cdnUrl("covers/col-kervani.svg"),
    color: "#eab308",
  },
  {
    id: "isik-avcilari",
    title: "Işık Avcıları",
    character: "Ilgaz",
    image: cdnUrl("covers/isik-avcilari.svg"),
    color: "#fbbf24",
  },
  {
    id: "sessiz-liman",
    title: "Sessiz Liman",
    character: "Kaptan Demir",
    image: cdnUrl("covers/sessiz-liman.svg"),
    color: "#94a3b8",
  },
];

export const SHOWCASE_INTERVAL_MS = 8000;
