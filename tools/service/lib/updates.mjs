// The self-updater's feed: "/hub-updates/update.json" on the delivery host.
//
// Filled in by the updater work: make the signed package and its feed at
// start-up, writing them under `cdnDir` (served by the delivery host ahead of
// the seed's files) or registering routes on `cdn`. `urls` holds the delivery
// host's base URLs, so the feed can name the package's address.
// Until then the delivery host has no feed and answers it with 404.

export async function prepareUpdateFeed({ cdnDir, cdn, urls }) {
  void cdnDir;
  void cdn;
  void urls;
  return null;
}
