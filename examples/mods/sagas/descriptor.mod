version="1.0"
tags={
	"Events"
}
name="Sagas"
supported_version="1.37.*"
