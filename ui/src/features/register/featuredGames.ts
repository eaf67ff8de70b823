import { cdnUrl } from "../../api/media.ts";

export interface FeaturedGame {
  id: string;
  title: string;
  character: string;
  image: string;
  color: string;
}

// The showcase's key art lives on the content delivery host under "showcase/" (the local
// service serves the same paths for the demo).
export const SHOWCASE_FOLDER = "showcase";
const showcaseImage = (id: string) => cdnUrl(`${SHOWCASE_FOLDER}/${id}.svg`);

// The registration page's showcase, in the order it cycles through.
export const FEATURED_GAMES: FeaturedGame[] = [
  {
    id: "golgelerin-sarkisi",
    title: "Gölgelerin Şarkısı",
    character: "Selin Karahan",
    image: showcaseImage("golgelerin-sarkisi"),
    color: "#ef4444",
  },
  {
    id: "col-kervani",
    title: "Çöl Kervanı",
    character: "Kervanbaşı Yusuf",
    image: showcaseImage("col-kervani"),
    color: "#eab308",
  },
  {
    id: "isik-avcilari",
    title: "Işık Avcıları",
    character: "Ilgaz",
    image: showcaseImage("isik-avcilari"),
    color: "#fbbf24",
  },
  {
    id: "sessiz-liman",
    title: "Sessiz Liman",
    character: "Kaptan Demir",
    image: showcaseImage("sessiz-liman"),
    color: "#94a3b8",
  },
];

export const SHOWCASE_INTERVAL_MS = 8000;
